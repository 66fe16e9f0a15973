/*
 * Turns the set of read marks into text and back, and makes the short hash a mark carries. Format
 * writes the marks in the set's sorted order, one per line; Parse checks the header, then hands
 * each line to ParseLine and gives up everything at the first bad one. The hexadecimal helpers
 * accept just what Format writes.
 */
#include "reader/read_marks.h"

#include <charconv>
#include <optional>

#include "formats/block_index.h"
#include "formats/sha256.h"

namespace kab::reader {

namespace {

constexpr BytesView kHeader = "KAB read marks 1\n";
constexpr size_t kHashDigits = 16;
constexpr char kHex[] = "0123456789abcdef";

// Lower case only, as in kHex: 'b' gives 11, 'B' gives -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsHash(BytesView text) {
  if (text.size() != kHashDigits) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

std::optional<Bytes> FromHex(BytesView text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += char(high * 16 + low);
  }
  return bytes;
}

// Splits at the first two spaces; a third one falls into the hash and fails IsHash.
std::optional<ReadMark> ParseLine(BytesView line) {
  const size_t first = line.find(' ');
  if (first == BytesView::npos) return std::nullopt;
  const size_t second = line.find(' ', first + 1);
  if (second == BytesView::npos) return std::nullopt;
  std::optional<Bytes> block = FromHex(line.substr(0, first));
  if (!block || block->size() > kMaxBlockName) return std::nullopt;
  BytesView place_text = line.substr(first + 1, second - first - 1);
  ReadMark mark;
  mark.block = std::move(*block);
  auto [stop, error] = std::from_chars(place_text.data(), place_text.data() + place_text.size(), mark.place);
  // The stop check refuses trailing characters such as "12x"; a number too large for place sets
  // error.
  if (place_text.empty() || error != std::errc() || stop != place_text.data() + place_text.size() || mark.place < 0)
    return std::nullopt;
  BytesView hash = line.substr(second + 1);
  if (!IsHash(hash)) return std::nullopt;
  mark.hash = Bytes(hash);
  return mark;
}

}  // namespace

Bytes BlockHash(BytesView block_records) { return Sha256Hex(block_records).substr(0, kHashDigits); }

bool ReadMarks::Add(const ReadMark& mark) {
  // Tested before the insert, so a full set answers false even for a mark it holds.
  if (marks_.size() >= kMaxReadMarks) return false;
  return marks_.insert(mark).second;
}

Bytes ReadMarks::Format() const {
  Bytes file(kHeader);
  for (const ReadMark& mark : marks_) {
    for (char c : mark.block) {
      // Without the cast, a byte from 0x80 up could be negative and index before kHex.
      file += kHex[static_cast<unsigned char>(c) >> 4];
      file += kHex[static_cast<unsigned char>(c) & 15];
    }
    file += ' ';
    file += std::to_string(mark.place);
    file += ' ';
    file += mark.hash;
    file += '\n';
  }
  return file;
}

ReadMarks ReadMarks::Parse(BytesView file) {
  ReadMarks marks;
  // The final LF guarantees that the find below succeeds for every line.
  if (!file.starts_with(kHeader) || !file.ends_with('\n')) return marks;
  BytesView rest = file.substr(kHeader.size());
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::optional<ReadMark> mark = ParseLine(rest.substr(0, end));
    if (!mark) return ReadMarks();
    marks.Add(*mark);
    rest.remove_prefix(end + 1);
  }
  return marks;
}

}  // namespace kab::reader
