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

// The words of command records (bytes 2 to 5): the colours, then the sound, the music and the
// picture; a ">" line with any other word starts a program.
inline constexpr std::array<BytesView, 5> kCommandWords = {"COL=", "FCL=", "WAV=", "BGM=", "BMP="};

// Whether a command record's word (bytes 2 to 5) names a file: "WAV=", "BGM=" or "BMP=".
bool IsFileCommand(BytesView record);

// A ">WAV=", ">BGM=" or ">BMP=" line without a backslash and without "%P%" gets "%P%" after
// its command word, cut to 255 bytes; any other line comes back unchanged.
Bytes InsertPathMarker(BytesView line);

}  // namespace kab
