#include "formats/records.h"

namespace kab {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<int32_t> ConvertAnyNumber(BytesView text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexValue(text[i]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

const CommandWord* FindCommandWord(BytesView record) {
  if (record.size() < 5 || record[0] != '>') return nullptr;
  const BytesView word = record.substr(1, 4);
  for (const CommandWord& command : kCommandWords)
    if (command.word == word) return &command;
  return nullptr;
}

bool IsFileCommand(BytesView record) {
  const CommandWord* command = FindCommandWord(record);
  return command != nullptr && command->operand == CommandOperand::kFileName;
}

Bytes InsertPathMarker(BytesView line) {
  if (!IsFileCommand(line) || line.find('\\') != BytesView::npos ||
      line.find(kPathMarker) != BytesView::npos)
    return Bytes(line);
  Bytes out;
  out.reserve(line.size() + kPathMarker.size());
  out.append(line.substr(0, 5));
  out.append(kPathMarker);
  out.append(line.substr(5));
  // A line of 253 bytes grows to 256 and loses its last byte here.
  if (out.size() > kMaxRecordLength) out.resize(kMaxRecordLength);
  return out;
}

}  // namespace kab
