// novel_generator: a large, valid novel source for the benchmarks (and for tests that want one):
// a header with title, version and all nine string variables, then blocks that use every statement
// kind in a realistic mix. Every jump target exists and every block but the first is named by some
// jump, so the compile ends without a jump mismatch or unused-block warnings.
// Trap: the only warnings the output draws are the ">" warning of its few sound and music lines
// and the seven-or-more-choices warning of its twelve-choice lists; anything else is a fault of the
// generator or of the compiler.
#pragma once

#include <string>

namespace kab {

// The largest number of blocks a compiler accepts.
inline constexpr int kMaximalNovelBlocks = 6800;

// Shift-JIS bytes with CR LF line ends. Deterministic: the same count gives the same bytes.
// blocks is clamped to 1..99999 (names carry five digits).
std::string GenerateMaximalNovel(int blocks = kMaximalNovelBlocks);

}  // namespace kab
