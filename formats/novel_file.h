// novel_file: the record file (.kab): a bare stream of records, each one length byte and that many
// Shift-JIS bytes, with no header, padding or checksum. Also the version value of KABVER, the
// variable section of KABALTER and the password record of KABPASS.
//
//   OFFSET  SIZE  MEANING (one record)
//   0       1     length L, 0..255
//   1       L     text, opaque bytes
//
// Trap: the file itself cannot tell a damaged novel from a good one; readers check every offset
// and length against the file and throw FormatError instead of reading past the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "formats/bytes.h"

namespace kab {

enum class Damage {
  kIndexLength,          // the index is not a whole number of 13-byte entries
  kIndexName,            // an index entry's name length is above 8
  kOffsetOutOfRange,     // an offset lies outside the record file
  kOffsetBackwards,      // a block starts before (or where) the one before it starts
  kRecordPastEnd,        // a record runs past the end of the record file
  kRecordPastBlock,      // a record runs past the start of the next block
  kNoVariableSection,    // no KABALTER entry
  kNoPasswordRecord,     // a KABPASS entry whose record is not in the file
  kTrailingData,         // records after the variable section, but no KABPASS entry
  kUserDataColour,       // a colour line of a user data file is not a number
};

class FormatError : public std::runtime_error {
 public:
  explicit FormatError(Damage damage);
  Damage damage() const { return damage_; }

 private:
  Damage damage_;
};

// Short fixed reason for a damage, as Shift-JIS bytes, for the programs' messages.
Bytes DamageText(Damage damage);

inline constexpr BytesView kVersionBlock = "KABVER";
inline constexpr BytesView kVariableBlock = "KABALTER";
inline constexpr BytesView kPasswordBlock = "KABPASS";
inline constexpr int32_t kNoVersion = 10000;
inline constexpr size_t kVariableCount = 9;
inline constexpr size_t kVariableFieldLength = 16;
inline constexpr BytesView kUndefinedVariable = "????";

// Reads records out of a record file held in memory.
class RecordReader {
 public:
  explicit RecordReader(BytesView file) : file_(file) {}
  // Throws FormatError(kOffsetOutOfRange) for an offset outside the file.
  void Seek(int64_t offset);
  int64_t Tell() const { return int64_t(pos_); }
  bool AtEnd() const { return pos_ >= file_.size(); }
  int64_t size() const { return int64_t(file_.size()); }
  // Throws FormatError(kRecordPastEnd) when the record runs past the end of the file.
  BytesView ReadRecord();

 private:
  BytesView file_;
  size_t pos_ = 0;
};

// Appends records to a record file; Offset() is where the next record will start.
class RecordWriter {
 public:
  explicit RecordWriter(ByteSink& file) : file_(file) {}
  // The text is written unchanged; past 255 bytes it is cut, as every string of a novel is.
  void WriteRecord(BytesView text) {
    if (text.size() > 255) text = text.substr(0, 255);
    file_.WriteRecord(static_cast<uint8_t>(text.size()), text);
  }
  int32_t Offset() const { return int32_t(file_.size()); }
  uint64_t Size() const { return file_.size(); }

 private:
  ByteSink& file_;
};

// The record as it stands in the file: length byte and text.
Bytes EncodeRecord(BytesView text);

// The 19 records of KABALTER.
struct VariableSection {
  std::array<Bytes, kVariableCount> prompts;  // each at most 16 bytes
  std::array<Bytes, kVariableCount> values;   // each at most 16 bytes
  Bytes title;
};
// Reads the section at the reader's position; prompts and values keep their first 16 bytes.
VariableSection ReadVariableSection(RecordReader& reader);
void WriteVariableSection(RecordWriter& writer, const VariableSection& section);

// The version text major.minor for a KABVER lookup result, or nullopt for "no version" (-1 or 10000).
std::optional<Bytes> FormatVersion(int32_t version_value);

// Byte i (1-based) of the record is ((i + key) mod password[i]) + 1, in 16-bit arithmetic.
Bytes EncodePassword(BytesView password, int key);
bool PasswordMatches(BytesView record, BytesView password, int key);

}  // namespace kab
