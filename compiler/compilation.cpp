#include "compiler/compilation.h"

#include <algorithm>
#include <cstring>

namespace kab {

bool BlockNumbers::Insert(BytesView name, int number) {
  const uint64_t word = PackName(name);
  for (size_t i = Home(word, name.size());; i = (i + 1) & (kSlots - 1)) {
    const uint16_t k = slots_[i];
    if (k == 0) {
      slots_[i] = static_cast<uint16_t>(number);
      words_.resize(size_t(number) + 1);
      lengths_.resize(size_t(number) + 1);
      words_[size_t(number)] = word;
      lengths_[size_t(number)] = static_cast<uint8_t>(name.size());
      return true;
    }
    if (words_[k] == word && lengths_[k] == name.size()) return false;
  }
}

int BlockNumbers::Find(uint64_t word, size_t length) const {
  for (size_t i = Home(word, length);; i = (i + 1) & (kSlots - 1)) {
    const uint16_t k = slots_[i];
    if (k == 0) return 0;
    if (words_[k] == word && lengths_[k] == length) return k;
  }
}

BytesView Compilation::ReportedBlock() const {
  // Past the 6800th block the table has no entry for the count; the last stored one stands in.
  size_t k = std::min(size_t(block_count), block_names.size() - 1);
  return block_names[k];
}

void Compilation::ReportError(Msg msg) {
  std::string number = std::to_string(line_number);
  std::string stage_text = std::to_string(StageNumber(stage, choice));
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
