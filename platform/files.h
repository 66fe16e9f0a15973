// files: the reader's file names. Novel files, user data files and the files that records name are
// DOS names as the novel gives them; these find what stands for them on this file system.
#pragma once

#include <optional>

#include "formats/bytes.h"

namespace kab::platform {

// The existing entry the name stands for, else the name itself (slashed), so an error names it.
fs::path ExistingOrAsGiven(BytesView name);

// stem + the extension in either letter case (".kab", then ".KAB"), as a regular file: how a
// compiled novel named on a command line is found.
std::optional<fs::path> FindWithExtension(const fs::path& stem, const char* lower, const char* upper);

}  // namespace kab::platform
