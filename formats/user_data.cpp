#include "formats/user_data.h"

#include <charconv>

#include "formats/records.h"

namespace kab {

namespace {

// Lines end at CR LF; a CR or an LF alone also ends one, for files edited by hand on Linux.
class LineSplitter {
 public:
  explicit LineSplitter(BytesView text) : text_(text) {}
  bool Next(BytesView& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find_first_of("\r\n", pos_);
    if (end == BytesView::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < text_.size() && text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return true;
  }
  // A missing line reads as empty, as reading past the end of a text file does.
  BytesView NextOrEmpty() {
    BytesView line;
    return Next(line) ? line : BytesView();
  }

 private:
  BytesView text_;
  size_t pos_ = 0;
};

uint8_t ParseColour(BytesView line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  int64_t value = 0;
  const char* first = line.data() + i;
  auto [ptr, ec] = std::from_chars(first, line.data() + line.size(), value);
  if (ec != std::errc() || ptr != line.data() + line.size()) throw FormatError(Damage::kUserDataColour);
  return static_cast<uint8_t>(value & 0xFF);
}

Bytes Cut(BytesView text, size_t n) { return Bytes(text.substr(0, std::min(n, text.size()))); }

void AppendLine(Bytes& out, BytesView line) {
  out.append(line);
  out += "\r\n";
}

}  // namespace

void ParseUserData(BytesView file, UserData& data) {
  LineSplitter lines(file);
  data.title = Cut(lines.NextOrEmpty(), kMaxRecordLength);
  data.block_name = Cut(lines.NextOrEmpty(), 8);
  for (size_t n = 0; n < kVariableCount; ++n) {
    data.prompts[n] = Cut(lines.NextOrEmpty(), kVariableFieldLength);
    data.values[n] = Cut(lines.NextOrEmpty(), kVariableFieldLength);
  }
  // Columns missing from a short flag or counter line read as clear flags and counters at A, so a
  // cut file never leaves the previous novel's state behind.
  for (int r = 0; r < kFlagLines; ++r) {
    BytesView line = lines.NextOrEmpty();
    for (int c = 0; c < kFlagsPerLine; ++c)
      data.flags[size_t(kFlagsPerLine * r + c + 1)] = size_t(c) < line.size() && line[size_t(c)] == '1';
  }
  BytesView counters = lines.NextOrEmpty();
  for (size_t k = 0; k < kCounterCount; ++k) data.counters[k] = k < counters.size() ? counters[k] : 'A';
  data.resume = lines.NextOrEmpty() != "0";
  BytesView line;
  data.background = lines.Next(line) ? ParseColour(line) : kDefaultColour;
  data.text_colour = lines.Next(line) ? ParseColour(line) : kDefaultColour;
}

Bytes FormatUserData(const UserData& data) {
  Bytes out;
  AppendLine(out, data.title);
  AppendLine(out, data.block_name);
  for (size_t n = 0; n < kVariableCount; ++n) {
    AppendLine(out, data.prompts[n]);
    AppendLine(out, data.values[n]);
  }
  for (int r = 0; r < kFlagLines; ++r) {
    Bytes line(kFlagsPerLine, '0');
    for (int c = 0; c < kFlagsPerLine; ++c)
      if (data.flags[size_t(kFlagsPerLine * r + c + 1)]) line[size_t(c)] = '1';
    AppendLine(out, line);
  }
  AppendLine(out, BytesView(data.counters.data(), data.counters.size()));
  AppendLine(out, data.resume ? "1" : "0");
  AppendLine(out, std::to_string(data.background));
  AppendLine(out, std::to_string(data.text_colour));
  return out;
}

Bytes FormatFreshUserData(BytesView title, const std::array<Bytes, kVariableCount>& prompts,
                          const std::array<Bytes, kVariableCount>& values, bool both_colour_lines) {
  UserData data;
  data.title = Bytes(title);
  data.block_name = Bytes(kFreshBlockName);
  data.prompts = prompts;
  data.values = values;
  Bytes out = FormatUserData(data);
  // The eraser's file stops after the background line; the last line is a colour number, so the
  // CR LF before it is the end of line 50.
  if (!both_colour_lines) out.resize(out.rfind("\r\n", out.size() - 3) + 2);
  return out;
}

SlotSummary ParseSlotSummary(BytesView file) {
  LineSplitter lines(file);
  SlotSummary s;
  s.title = Cut(lines.NextOrEmpty(), kMaxRecordLength);
  s.fresh = lines.NextOrEmpty() == kFreshBlockName;
  if (!s.fresh) {
    s.label = Bytes(lines.NextOrEmpty());
    s.value = Bytes(lines.NextOrEmpty());
  }
  return s;
}


}  // namespace kab
