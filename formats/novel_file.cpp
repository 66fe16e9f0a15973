/*
 * Reads length-prefixed records from a novel held in memory and handles the variable section,
 * version number and password record. A RecordReader keeps one position: Seek sets it, ReadRecord
 * moves it on, and ReadVariableSection starts wherever it stands, so callers seek first. An offset
 * or length that does not fit the file throws FormatError, whose Damage value DamageText turns
 * into a message.
 */
#include "formats/novel_file.h"

#include <algorithm>

#include "formats/cp932.h"
#include "formats/records.h"

namespace kab {

FormatError::FormatError(Damage damage)
    : std::runtime_error("damaged compiled novel"), damage_(damage) {}

Bytes DamageText(Damage damage) {
  std::string_view text;
  switch (damage) {
    case Damage::kIndexLength: text = "KAJファイルの長さが13の倍数ではありません"; break;
    case Damage::kIndexName: text = "KAJファイルのブロック名の長さが8を超えています"; break;
    case Damage::kOffsetOutOfRange: text = "KAJファイルの位置がKABファイルの範囲外です"; break;
    case Damage::kOffsetBackwards: text = "KAJファイルの位置が順に並んでいません"; break;
    case Damage::kRecordPastEnd: text = "KABファイルのレコードがファイルの終わりを越えています"; break;
    case Damage::kRecordPastBlock: text = "KABファイルのレコードがブロックの終わりを越えています"; break;
    case Damage::kNoVariableSection: text = "KABALTERブロックがありません"; break;
    case Damage::kNoPasswordRecord: text = "パスワードのレコードがありません"; break;
    case Damage::kTrailingData: text = "KABファイルの末尾に余分なデータがあります"; break;
    case Damage::kUserDataColour: text = "ユーザーデータの色の行が数値ではありません"; break;
  }
  return Utf8ToCp932(text).value_or(Bytes(text));
}

void RecordReader::Seek(int64_t offset) {
  // An offset equal to the file size is accepted; ReadRecord then throws there.
  if (offset < 0 || offset > int64_t(file_.size())) throw FormatError(Damage::kOffsetOutOfRange);
  pos_ = size_t(offset);
}

BytesView RecordReader::ReadRecord() {
  if (pos_ >= file_.size()) throw FormatError(Damage::kRecordPastEnd);
  size_t length = static_cast<uint8_t>(file_[pos_]);
  // The check above leaves at least one byte, so the subtraction cannot wrap. With 3 bytes left
  // and a length of 3, only 2 text bytes remain and the read fails without moving pos_.
  if (file_.size() - pos_ - 1 < length) throw FormatError(Damage::kRecordPastEnd);
  BytesView text = file_.substr(pos_ + 1, length);
  pos_ += 1 + length;
  return text;
}

Bytes EncodeRecord(BytesView text) {
  Bytes out;
  out.reserve(text.size() + 1);
  out.push_back(static_cast<char>(static_cast<uint8_t>(text.size())));
  out.append(text);
  return out;
}

VariableSection ReadVariableSection(RecordReader& reader) {
  VariableSection s;
  for (size_t n = 0; n < kVariableCount; ++n) {
    // A record is consumed whole even when its copy is cut, so the next read still starts on a
    // length byte.
    s.prompts[n] = Bytes(reader.ReadRecord().substr(0, kVariableFieldLength));
    s.values[n] = Bytes(reader.ReadRecord().substr(0, kVariableFieldLength));
  }
  s.title = Bytes(reader.ReadRecord());
  return s;
}

void WriteVariableSection(RecordWriter& writer, const VariableSection& section) {
  for (size_t n = 0; n < kVariableCount; ++n) {
    writer.WriteRecord(section.prompts[n]);
    writer.WriteRecord(section.values[n]);
  }
  writer.WriteRecord(section.title);
}

std::optional<Bytes> FormatVersion(int32_t version_value) {
  if (version_value == -1 || version_value == kNoVersion) return std::nullopt;
  // Values the compiler never writes (negative ones) still give a text and never a crash.
  int64_t v = version_value < 0 ? -int64_t(version_value) : version_value;
  int64_t major = (v / 100) % 100;
  int64_t minor = v % 100;
  Bytes text = std::to_string(major) + ".";
  // From 20000 up a 0 precedes the minor number: 20105 gives 1.05, while 10105 gives 1.5.
  if (v >= 20000) text += "0";
  text += std::to_string(minor);
  return text;
}

Bytes EncodePassword(BytesView password, int key) {
  Bytes out(password.size(), '\0');
  for (size_t i = 0; i < password.size(); ++i) {
    // A password byte is 1..255; a NUL cannot come from a command line, but must not divide by zero.
    int divisor = std::max(1, int(static_cast<uint8_t>(password[i])));
    // With key 100, a first byte A (65) gives 101 mod 65 + 1 = 37.
    int16_t sum = static_cast<int16_t>(int(i + 1) + key);
    out[i] = static_cast<char>(static_cast<uint8_t>(sum % divisor + 1));
  }
  return out;
}

// A record holds remainders, not the password, so the candidate is encoded with the same key and
// compared. NUL is refused because the divisor floor would encode it like byte 1.
bool PasswordMatches(BytesView record, BytesView password, int key) {
  if (password.empty() || record.size() != password.size()) return false;
  for (size_t i = 0; i < password.size(); ++i)
    if (password[i] == '\0') return false;
  return EncodePassword(password, key) == record;
}

}  // namespace kab
