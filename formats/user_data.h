// user_data: one reader's progress through one novel, a Shift-JIS text file of 51 CR LF lines:
//
//   LINE     CONTENT
//   1        title (up to 255 bytes)
//   2        current block name (first 8 bytes count); "KABSTART" in a fresh file
//   3..20    prompt and value of %1 .. %9, alternating (first 16 bytes count)
//   21..47   flags 1..999, 37 per line, '1' set; flag n at line 21 + (n-1)/37, column (n-1)%37 + 1
//   48       counters A..Z, one letter each
//   49       resume line: exactly "0" means at the start, anything else means resume
//   50, 51   background and text colour codes, decimal; missing lines read as 16
//
// Trap: the eraser writes only 50 lines; a missing line 51 is not damage.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "formats/bytes.h"
#include "formats/novel_file.h"

namespace kab {

inline constexpr BytesView kFreshBlockName = "KABSTART";
inline constexpr int kFlagCount = 999;
inline constexpr int kFlagsPerLine = 37;
inline constexpr int kFlagLines = 27;
inline constexpr int kCounterCount = 26;
inline constexpr uint8_t kDefaultColour = 16;

// The counters' start value: every counter holds the letter A.
inline constexpr std::array<char, kCounterCount> kFreshCounters = [] {
  std::array<char, kCounterCount> counters{};
  counters.fill('A');
  return counters;
}();

// A default UserData is the story state of a fresh start (counters A, colours 16), so that saving
// one never writes NUL bytes into the counter line.
struct UserData {
  Bytes title;
  Bytes block_name;
  std::array<Bytes, kVariableCount> prompts;
  std::array<Bytes, kVariableCount> values;
  std::bitset<kFlagCount + 1> flags;  // index 0 unused: flag 000 is always set and never stored
  std::array<char, kCounterCount> counters = kFreshCounters;
  bool resume = false;
  uint8_t background = kDefaultColour;
  uint8_t text_colour = kDefaultColour;
};

// Reads into data field by field: on an error (FormatError for a colour line that is not a number)
// the fields read before it keep their new values.
void ParseUserData(BytesView file, UserData& data);

// All 51 lines; data.resume gives line 49. Writing the file is the caller's: the reader replaces
// it safely, so that a failed save never leaves a slot half written.
Bytes FormatUserData(const UserData& data);

// A fresh file: 51 lines with both colour lines (compiler), 50 without the text colour (eraser).
Bytes FormatFreshUserData(BytesView title, const std::array<Bytes, kVariableCount>& prompts,
                          const std::array<Bytes, kVariableCount>& values, bool both_colour_lines);

struct SlotSummary {
  Bytes title;
  bool fresh = true;
  Bytes label;  // line 3, only for a file that is not fresh
  Bytes value;  // line 4, only for a file that is not fresh
};
// The slot dialog's line of a user data file: title, whether it is fresh, the first variable.
SlotSummary ParseSlotSummary(BytesView file);

}  // namespace kab
