// jump_check: everything after the main pass: the reserved entries KABVER, KABALTER (the variable
// section and the title) and KABPASS, the two extra passes over the source that verify every jump
// target and find blocks nothing jumps to, and the four fresh user data files.
// Trap: the jump check follows the source with its own small tracker, not the checker's stages;
// it never stops the run, it only warns.
#pragma once

#include "compiler/compilation.h"

namespace kab {

// password: the bytes typed, possibly empty (no KABPASS then).
void WriteReservedPart(Compilation& c, BytesView password);
void RunJumpCheck(Compilation& c);
// Writes stem.D01 .. stem.D04; throws IoError.
void WriteUserDataFiles(Compilation& c, const fs::path& stem_path);

}  // namespace kab
