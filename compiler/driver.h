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
#include "console/settings.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"

namespace kab {

// args: the command-line arguments without the program name. Returns the exit code (0 or 255).
int RunKabmaker(const std::vector<std::string>& args, Console& console);
struct CompileLimits;
int RunKabmaker(const std::vector<std::string>& args, Console& console, const CompileLimits& limits);

class Diagnostics;

// A source held in memory (an editor's buffer) compiled as KABMAKER compiles a file of that name,
// with its reports in console and diagnostics, and its outputs kept in memory: nothing is written.
struct CompiledInMemory {
  bool compiled = false;  // no error: kab and kaj hold the novel
  Bytes kab;
  Bytes kaj;
  Bytes text;  // the source as the passes read it (Shift-JIS), empty when it could not be decoded
  // As far as the main pass came: entry k is the k-th block's name and the line of its "#".
  std::vector<Bytes> block_names;
  std::vector<int32_t> block_lines;
  struct Jump {
    int32_t line_number;
    int32_t block;  // the block that holds it
    Bytes line;     // the source line that names the target
  };
  std::vector<Jump> jumps;  // every jump and choice target the jump check verifies
  VariableSection variables;  // the string variables' questions and defaults, as the header set them
};
CompiledInMemory CompileInMemory(BytesView source, const std::string& source_name, SourceEncoding encoding,
                                 Console& console, Diagnostics& diagnostics);

}  // namespace kab
