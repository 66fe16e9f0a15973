// decompiler: KABREV's run from command line to exit code: banner, argument checks, finding the
// .KAB/.KAJ pair, the password check and the novel written back as source text on the console.
// Trap: the whole compiled novel is checked before the password and before any of it is written,
// so a damaged novel gives the banner and one message, never a partial source that looks whole.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace kab {

// args: the command-line arguments without the program name. Reads KAB_DEFAULT_KEY and
// KAB_UNLOCK_CODE from the environment. Returns the exit code (0 or 255).
int RunKabrev(const std::vector<std::string>& args, Console& console);

}  // namespace kab
