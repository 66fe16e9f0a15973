#include "compiler/compilation.h"

#include <algorithm>
#include <cstring>

namespace kab {

uint64_t BlockNumbers::Pack(BytesView name) {
  uint64_t word = 0;
  std::memcpy(&word, name.data(), std::min(name.size(), sizeof word));
  return word;
}

size_t BlockNumbers::Home(uint64_t word, size_t length) {
  return size_t(((word ^ length) * 0x9E3779B97F4A7C15ull) >> 50) & (kSlots - 1);
}

bool BlockNumbers::Insert(BytesView name, int number) {
  uint64_t word = Pack(name);
  for (size_t i = Home(word, name.size());; i = (i + 1) & (kSlots - 1)) {
    Slot& slot = slots_[i];
    if (slot.number == 0) {
      slot = {word, uint32_t(name.size()), number};
      return true;
    }
    if (slot.word == word && slot.length == name.size()) return false;
  }
}

int BlockNumbers::Find(BytesView name) const {
  if (name.size() > sizeof(uint64_t)) return 0;
  uint64_t word = Pack(name);
  for (size_t i = Home(word, name.size());; i = (i + 1) & (kSlots - 1)) {
    const Slot& slot = slots_[i];
    if (slot.number == 0) return 0;
    if (slot.word == word && slot.length == name.size()) return slot.number;
  }
}

BytesView Compilation::ReportedBlock() const {
  // Past the 6800th block the table has no entry for the count; the last stored one stands in.
  size_t k = std::min(size_t(block_count), block_names.size() - 1);
  return block_names[k];
}

void Compilation::ReportError(Msg msg) {
  std::string number = std::to_string(line_number);
  std::string stage_text = std::to_string(stage);
  Print(Concat({Text(Msg::kErrorLinePrefix), number, Text(Msg::kErrorLineSuffix)}));
  if (block_count >= 1) Print(Concat({Text(Msg::kErrorBlock), ReportedBlock()}));
  Print(Concat({"*** ", Text(msg), Text(Msg::kErrorStage), stage_text, Text(Msg::kErrorStageEnd)}));
  Print(Text(Msg::kErrorRule));
  Print(current_line);
  Print(Text(Msg::kErrorRule));
  Print(Text(Msg::kErrorDoNotUse));
  throw CompileStop{};
}

void Compilation::ReportWarning(Msg msg) { ReportWarning(msg, current_line, ReportedBlock()); }

void Compilation::ReportWarning(Msg msg, BytesView line, BytesView block) {
  std::string number = std::to_string(line_number);
  Print(Text(Msg::kSeparator));
  Print(Concat({Text(Msg::kWarningPrefix), Text(msg), Text(Msg::kWarningLinePrefix), number,
                Text(Msg::kWarningLineSuffix)}));
  if (block_count >= 1) Print(Concat({Text(Msg::kWarningBlock), block}));
  Print(line);
}

}  // namespace kab
