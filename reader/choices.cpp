// choices: the page's choices on Button1..Button6, a press that follows one, and going back to the
// page before. Choice k stands on the button numbered (choice count - k + 1), so the letters read
// from left to right.
#include "engine/texts.h"
#include "reader/reader.h"
#include "reader/scoped_flag.h"

namespace kab::reader {

namespace {

// The caption of button n among count choices: "Next" alone, else the letters from the left.
Bytes ButtonCaption(int count, int n) {
  if (count == 1) return Bytes(MessageText(Message::kNext));
  return Bytes(1, char('A' + count - n));
}

}  // namespace

void Reader::ShowChoiceButtons() {
  int count = state_.choice_count;
  for (int n = 1; n <= count; ++n) host_.buttons.SetVisible(n, true);
  for (int n = 1; n <= count; ++n) host_.buttons.SetCaption(n, ButtonCaption(count, n));
}

void Reader::Button1Click(int tag) {
  if (KeepForAfterPause(KeptCommand::kButton, tag) || state_.building_page) return;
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
    history_.Pressed(ButtonCaption(state_.choice_count, tag), state_.choices[size_t(k - 1)].text);
    novel_.block_name = state_.choices[size_t(k - 1)].target;
    novel_.current_offset = FindBlock(state_.story.index, novel_.block_name);
    if (playback_.current_sound.empty()) StopSound();
    RunBlock(novel_.current_offset);
  });
}

void Reader::GoBack() {
  if (KeepForAfterPause(KeptCommand::kBack) || state_.building_page) return;
  Guarded([&] {
    // The first page of a reading has no page before it: not the last page of a novel closed before,
    // nor the page a temporary save was made at.
    if (!state_.novel_open || !history_.CanGoBack()) return;
    novel_ = history_.GoBack();
    // The colours as they were when that page began, which its body may then change again.
    SetBackgroundColour(novel_.background);
    SetTextColour(novel_.text_colour);
    // As a press would: a sound effect stops, music goes on only as far as that page names it.
    if (playback_.current_sound.empty()) StopSound();
    Flagged replaying(replaying_);
    RunBlock(novel_.current_offset);
  });
}

}  // namespace kab::reader
