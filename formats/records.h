// records: the statement records as data. The number text rule that all three programs share, the
// fixed record texts, and the "%P%" insertion of command records.
// Trap: a number text may carry leading blanks, a sign or "$" hex; a trailing blank fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "formats/bytes.h"

namespace kab {

inline constexpr size_t kMaxRecordLength = 255;
inline constexpr BytesView kBlankRecord = " ";
inline constexpr BytesView kEndRecord = "/";
inline constexpr BytesView kEndListRecord = "?END";
inline constexpr BytesView kNoWaitRecord = "@NOWAIT";
inline constexpr BytesView kPathMarker = "%P%";

// Optional leading blanks, an optional "+" or "-", then decimal digits or "$" and hexadecimal
// digits; nothing else, nothing after. Values outside the signed 16-bit range do not convert.
std::optional<int32_t> ConvertAnyNumber(BytesView text);
// The same. Three plain digits are what flag numbers are written as, one digit what "%" references
// are: they are most of the numbers read, and are converted here without a call.
inline std::optional<int32_t> ConvertNumber(BytesView text) {
  if (text.size() == 3 && unsigned(text[0] - '0') < 10 && unsigned(text[1] - '0') < 10 &&
      unsigned(text[2] - '0') < 10)
    return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
  if (text.size() == 1 && unsigned(text[0] - '0') < 10) return text[0] - '0';
  return ConvertAnyNumber(text);
}

// The command records, one row each, as a machine's table lists each instruction once: the word
// (bytes 2 to 5), what it does and what its operand (from byte 6) is. A ">" record with any other
// word starts a program. The compiler checks and rewrites commands by their operand, the engine
// turns each into its effect (engine/run_page.cpp), and the reader carries that out: a new command
// is a row here and its effect's handler in the reader.
enum class CommandKind : uint8_t { kBackground, kTextColour, kSound, kMusic, kPicture };
enum class CommandOperand : uint8_t {
  kColourCode,  // a number text of bytes 6 and 7, 0 to kMaxColourCode
  kFileName,    // the rest of the record, which "%P%" places beside the novel
};
struct CommandWord {
  BytesView word;
  CommandKind kind;
  CommandOperand operand;
};
inline constexpr std::array<CommandWord, 5> kCommandWords = {{
    {"COL=", CommandKind::kBackground, CommandOperand::kColourCode},
    {"FCL=", CommandKind::kTextColour, CommandOperand::kColourCode},
    {"WAV=", CommandKind::kSound, CommandOperand::kFileName},
    {"BGM=", CommandKind::kMusic, CommandOperand::kFileName},
    {"BMP=", CommandKind::kPicture, CommandOperand::kFileName},
}};
inline constexpr int32_t kMaxColourCode = 16;

// The row of a ">" record's word (bytes 2 to 5, exact case), nullptr for a program record.
const CommandWord* FindCommandWord(BytesView record);

// Whether a command record's word names a file (its operand is kFileName).
bool IsFileCommand(BytesView record);

// A ">WAV=", ">BGM=" or ">BMP=" line without a backslash and without "%P%" gets "%P%" after
// its command word, cut to 255 bytes; any other line comes back unchanged.
Bytes InsertPathMarker(BytesView line);

}  // namespace kab
