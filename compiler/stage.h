// stage: where the main pass stands inside the current block, named after the line before it.
// An error report prints the stage as a number, part of the report's fixed text; StageNumber keeps
// the numbers: 99 before the first block, 0 / 1 / 2 after the block line / a guard / a body line,
// 3k / 3k+1 / 3k+2 after choice k's condition / caption / target (k = 1..12), 39 after "/" or a
// choice list's "?END", 40 in the jump section, 41 after its target.
// Trap: the three choice stages are one name each; the choice they belong to is counted beside
// them, and only the number tells choice 1 from choice 12.
#pragma once

namespace kab {

enum class Stage {
  kBeforeFirstBlock,      // the header: "TITLE=", "VERSION=" and "%" lines
  kAfterBlockLine,        // "#" name, or an operation after it or after a guard
  kAfterGuard,            // the "?" condition that opens a block
  kAfterBodyLine,         // text, a command or an empty line
  kAfterChoiceCondition,  // the "?" that opens a choice
  kAfterCaption,          // the choice's text, or a conditional jump after it
  kAfterChoiceTarget,     // the block the choice leads to
  kAfterEnd,              // "/", or the "?END" that closes a choice list
  kInJumpSection,         // the "?END" after a body, or a conditional jump after it
  kAfterJumpTarget,       // the block the jump section leads to, which ends the block
};

inline constexpr int kMaxChoices = 12;

// The number an error report prints. choice: 1 to 12 in the three choice stages, else unused.
constexpr int StageNumber(Stage stage, int choice) {
  switch (stage) {
    case Stage::kBeforeFirstBlock: return 99;
    case Stage::kAfterBlockLine: return 0;
    case Stage::kAfterGuard: return 1;
    case Stage::kAfterBodyLine: return 2;
    case Stage::kAfterChoiceCondition: return 3 * choice;
    case Stage::kAfterCaption: return 3 * choice + 1;
    case Stage::kAfterChoiceTarget: return 3 * choice + 2;
    case Stage::kAfterEnd: return 39;
    case Stage::kInJumpSection: return 40;
    case Stage::kAfterJumpTarget: return 41;
  }
  return -1;
}

}  // namespace kab
