// jump_check: everything after the main pass: the reserved entries KABVER, KABALTER (the variable
// section and the title) and KABPASS, the two extra passes over the source that verify every jump
// target and find blocks nothing jumps to, and the four fresh user data files.
// Trap: the jump check follows the source with its own small tracker, not the checker's stages,
// so it finds exactly the targets of the source as written. The tracker follows each line as the
// main pass reads it (the source is walked once); the targets it finds are checked after the main
// pass, when every block name is known. It never stops the run, it only warns.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bytes.h"

namespace kab {

struct Compilation;

class JumpTracker {
 public:
  // Every source line, in order, with its line number.
  void Follow(BytesView line, int32_t line_number) {
    // Inside a body only block lines and "?" lines change anything: the common case stays here.
    if (state_ == 2 && !line.empty() && line[0] != '#' && line[0] != '?') return;
    FollowAnyLine(line, line_number);
  }

  // A target's name is kept cut to 8 bytes and packed (PackName), taken while its line is still
  // in the cache: looking the names up later through views into the source would miss it.
  struct Target {
    uint64_t name;
    uint32_t name_length;
    int32_t line_number;
    int32_t block;     // number of the block that holds it
    BytesView line;    // the source line that holds it, for the warning
  };
  const std::vector<Target>& targets() const { return targets_; }
  // Room for the targets of a source of this many bytes, so that a large novel's list is not
  // copied while it grows (one target in some hundred bytes is typical).
  void Reserve(size_t source_bytes) { targets_.reserve(source_bytes / 128); }

 private:
  void FollowAnyLine(BytesView line, int32_t line_number);
  // 99 before the first block, 0 block start, 1 after a guard, 2 in a body or after a choice's
  // target, 3 after a choice condition, 4 after a caption, 5 after a "?END".
  int state_ = 99;
  int32_t block_ = 0;
  std::vector<Target> targets_;
};

// password: the bytes typed, possibly empty (no KABPASS then).
void WriteReservedPart(Compilation& c, BytesView password);
void RunJumpCheck(Compilation& c);
// Writes stem.D01 .. stem.D04; throws IoError.
void WriteUserDataFiles(Compilation& c, const fs::path& stem_path);

}  // namespace kab
