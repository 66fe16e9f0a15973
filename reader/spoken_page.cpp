#include "reader/spoken_page.h"

#include <algorithm>

#include "engine/texts.h"

namespace kab::reader {

SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const std::vector<Bytes>& choice_texts) {
  using engine::Message;
  using engine::MessageText;
  size_t body = lines.size();
  SpokenPage page;
  auto ends_with = [&](const std::vector<Bytes>& tail) {
    if (tail.size() > lines.size()) return false;
    return std::equal(tail.begin(), tail.end(), lines.end() - std::ptrdiff_t(tail.size()));
  };
  if (choice_texts.size() == 1 && !choice_texts[0].empty()) {
    if (ends_with({Concat({MessageText(Message::kFullWidthSpace), choice_texts[0]})})) body -= 1;
    page.choices.push_back(choice_texts[0]);
  } else if (choice_texts.size() > 1) {
    std::vector<Bytes> tail{Bytes(" ")};
    for (size_t k = 0; k < choice_texts.size(); ++k) {
      const char letter[] = {' ', char('A' + k), ':', ' '};
      tail.push_back(Concat({BytesView(letter, sizeof letter), choice_texts[k]}));
      page.choices.push_back(Concat({BytesView(letter + 1, 3), choice_texts[k]}));
    }
    if (ends_with(tail)) body -= tail.size();
  }
  page.lines.assign(lines.begin(), lines.begin() + std::ptrdiff_t(body));
  return page;
}

Bytes SpokenText(const SpokenPage& page) {
  Bytes text;
  bool first = true;
  for (const std::vector<Bytes>* part : {&page.lines, &page.choices})
    for (const Bytes& line : *part) {
      if (!first) text += '\n';
      text += line;
      first = false;
    }
  return text;
}

}  // namespace kab::reader
