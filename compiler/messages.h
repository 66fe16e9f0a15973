// messages: every text KABMAKER prints, once, exactly as printed. The texts stand in messages.cpp
// in UTF-8 beside their names and reach the console as Shift-JIS through Text(), converted once.
// Trap: the numbered messages of the main pass keep their order; tests spell them out separately.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats/bytes.h"

namespace kab {

enum class Msg {
  // main pass and end checks
  kHashMisplaced,          // 1
  kBlockNotFinished,       // 2
  kEndMissing,             // 3 (warning)
  kTooManyBlocks,          // 4
  kBlockNameTooLong,       // 5
  kBlockNameEmpty,         // 6
  kBlockNameUsed,          // 7
  kBlockNameReserved,      // 8
  kBangMisplaced,          // 9
  kBangSyntax,             // 10
  kFlagZero,               // 11
  kPercentSyntax,          // 12
  kVariableAlreadySet,     // 13
  kTitleAlreadySet,        // 14
  kVersionBad,             // 15
  kVersionAlreadySet,      // 16
  kNoTextHere,             // 17
  kUnitsRequired,          // 18
  kQuestionMisplaced,      // 19
  kQuestionSyntax,         // 20
  kCommaRequired,          // 21
  kTooManyChoices,         // 22
  kSevenChoices,           // 23 (warning)
  kChoicesAndJump,         // 24 (warning)
  kCommandInCondition,     // 25
  kCommandMisplaced,       // 26
  kColourError,            // 27
  kCommandUsed,            // 28 (warning)
  kSlashSyntax,            // 29
  kTextInCondition,        // 30
  kNoWaitMisplaced,        // 31
  kNoWaitWithoutEnd,       // 32
  kVariableReference,      // 33
  kLineTooLong,            // 34 (warning)
  kNoBlocks,               // 35
  kSourceTooLarge,         // offsets and the line count are 32-bit: a source past 2 GiB overflows
  // jump check
  kUnknownTarget,
  kUnusedBlockPrefix,
  kUnusedBlockSuffix,
  kCheckingJumps,
  // driver
  kBannerTitle,
  kBannerCredit,
  kUsage,
  kKeyNumberRange,
  kSourceMissing,
  kReservedExtension,
  kCreatingSuffix,
  kTitleLine,
  kVersionLine,
  kLineCount,
  kBlockCount,
  kAutoTitle,
  kSettingPassword,
  kCreatingUserFiles,
  kSeparator,
  kJumpMismatch,
  kFinished,
  kErrorLinePrefix,
  kErrorLineSuffix,
  kErrorBlock,
  kErrorStage,
  kErrorStageEnd,
  kErrorRule,
  kErrorDoNotUse,
  kWarningPrefix,
  kWarningLinePrefix,
  kWarningLineSuffix,
  kWarningBlock,
  kCannotCreate,
  kCannotWrite,
  kCannotRead,
  // a source read as UTF-8
  kSourceLinePrefix,
  kSourceLineSuffix,
  kNoShiftJisForm,
  kNotUtf8,
  kCount
};

// The message as Shift-JIS bytes.
BytesView Text(Msg msg);

}  // namespace kab
