// checker: the main pass. Each source line is dispatched by its first byte, checked against the
// stage (stage.h: the position inside the current block's structure) and written as its record.
// Trap: the stage printed in an error report is the stage at the moment of the error; some
// checkers set the stage before their own checks, on purpose.
#pragma once

#include "compiler/compilation.h"

namespace kab {

// Reads every line of the source and writes the story blocks' records and index entries.
void RunMainPass(Compilation& c);
// After the last line: the line and block counts, and whether the last block is complete.
void RunEndChecks(Compilation& c);

}  // namespace kab
