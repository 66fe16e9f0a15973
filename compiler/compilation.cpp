#include "compiler/compilation.h"

#include <string>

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

void PrintWarning(Console& console, Msg msg, int32_t line_number, BytesView line,
                  std::optional<BytesView> block) {
  std::string number = std::to_string(line_number);
  console.WriteLine(Text(Msg::kSeparator));
  console.WriteLine(Concat({Text(Msg::kWarningPrefix), Text(msg), Text(Msg::kWarningLinePrefix), number,
                            Text(Msg::kWarningLineSuffix)}));
  if (block) console.WriteLine(Concat({Text(Msg::kWarningBlock), *block}));
  console.WriteLine(line);
}

}  // namespace kab
