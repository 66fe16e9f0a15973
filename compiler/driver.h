// driver: KABMAKER's run from command line to exit code: banner, argument checks, file names,
// the main pass, end checks, reserved part, jump check and the user data files, with every report
// printed through the console.
// Trap: the run never recovers: the first error report ends it with 255. Every output is written
// to a temporary file and renamed over the old one only at the end, so a stopped run leaves the
// last good novel and its slots untouched (the report's "do not use" line still stands).
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace kab {

// args: the command-line arguments without the program name. Returns the exit code (0 or 255).
int RunKabmaker(const std::vector<std::string>& args, Console& console);
struct CompileLimits;
int RunKabmaker(const std::vector<std::string>& args, Console& console, const CompileLimits& limits);

}  // namespace kab
