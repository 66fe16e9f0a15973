// files: the reader's file names. Novel files, user data files and the files that records name are
// DOS names as the novel gives them; these find what stands for them on this file system.
#pragma once

#include "formats/bytes.h"

namespace kab::platform {

// The existing entry the name stands for, else the name itself (slashed), so an error names it.
fs::path ExistingOrAsGiven(BytesView name);

}  // namespace kab::platform
