// choices: the page's choices on Button1..Button6, and a press that follows one. Choice k stands
// on the button numbered (choice count - k + 1), so the letters read from left to right.
#include "engine/texts.h"
#include "reader/reader.h"

namespace kab::reader {

void Reader::ShowChoiceButtons() {
  int count = state_.choice_count;
  for (int n = 1; n <= count; ++n) toolkit_.buttons.SetVisible(n, true);
  if (count == 1) {
    toolkit_.buttons.SetCaption(1, MessageText(Message::kNext));
    return;
  }
  for (int n = 1; n <= count; ++n) {
    char letter = char('A' + count - n);
    toolkit_.buttons.SetCaption(n, BytesView(&letter, 1));
  }
}

void Reader::Button1Click(int tag) {
  if (state_.building_page || state_.in_music_pause) return;
  Guarded([&] {
    if (!state_.novel_open) {
      if (tag != 1) return;
      if (menu_.project_visible) {
        Project1Click();
      } else {
        Fixed1Click();
      }
      return;
    }
    // A first page that failed gathered nothing: there is no choice to follow.
    int k = state_.choice_count - tag + 1;
    if (state_.choice_count == 0 || k < 1 || k > state_.choice_count) return;
    novel_.block_name = state_.choices[size_t(k - 1)].target;
    novel_.current_offset = FindBlock(state_.story.index, novel_.block_name);
    if (state_.current_sound.empty()) StopSound();
    RunBlock(novel_.current_offset);
  });
}

}  // namespace kab::reader
