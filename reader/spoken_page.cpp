#include "reader/spoken_page.h"

#include <algorithm>

#include "reader/reader.h"

namespace kab::reader {

SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const ReaderView& view) {
  SpokenPage page;
  // The new lines are Memo1's last: those of them that the choice list holds are its last too.
  const size_t listed = std::min(view.choice_lines, lines.size());
  page.lines.assign(lines.begin(), lines.end() - std::ptrdiff_t(listed));
  // A bare "Next" has nothing to say; the one choice on "Next" is said by its text.
  if (view.choices.size() == 1) {
    if (!view.choices[0].text.empty()) page.choices.push_back(view.choices[0].text);
  } else {
    for (const ChoiceEntry& choice : view.choices) page.choices.push_back(Concat({choice.label, ": ", choice.text}));
  }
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

Bytes ChoiceButtonName(const engine::Choice& choice) {
  return choice.text.empty() ? choice.label : Concat({choice.label, ": ", choice.text});
}

}  // namespace kab::reader
