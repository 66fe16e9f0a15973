// choices: the page's choices on Button1..Button6, a press that follows one, and going back to the
// page before. The engine numbers and labels each choice (engine::Choice); the buttons, the keys
// and the backlog take them as they stand.
#include "engine/reading.h"
#include "engine/texts.h"
#include "reader/reader.h"
#include "reader/scoped_flag.h"

namespace kab::reader {

namespace {

const ChoiceEntry* ChoiceOnButton(const ReaderState& state, int button) {
  for (int k = 0; k < state.choice_count; ++k)
    if (state.choices[size_t(k)].button == button) return &state.choices[size_t(k)];
  return nullptr;
}

}  // namespace

void Reader::ShowChoiceButtons() {
  const int count = state_.choice_count;
  for (int n = 1; n <= count; ++n) host_.buttons.SetVisible(n, true);
  for (int k = count - 1; k >= 0; --k) {
    const ChoiceEntry& choice = state_.choices[size_t(k)];
    host_.buttons.SetCaption(choice.button, choice.label);
  }
  state_.choices_shown = true;
}

int Reader::ButtonOfLabel(char label) const {
  if (!state_.novel_open || !state_.choices_shown) return 0;
  for (int k = 0; k < state_.choice_count; ++k)
    if (state_.choices[size_t(k)].label == BytesView(&label, 1)) return state_.choices[size_t(k)].button;
  return 0;
}

int Reader::ButtonOfPlace(int place) const {
  if (!state_.novel_open) return place == 1 ? 1 : 0;
  if (!state_.choices_shown || place < 1 || place > state_.choice_count) return 0;
  return state_.choices[size_t(place - 1)].button;
}

bool Reader::PressLabel(char label) {
  const int button = ButtonOfLabel(label);
  if (button != 0) Button1Click(button);
  return button != 0;
}

bool Reader::PressPlace(int place) {
  const int button = ButtonOfPlace(place);
  if (button != 0) Button1Click(button);
  return button != 0;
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
    const ChoiceEntry* choice = ChoiceOnButton(state_, tag);
    if (!choice) return;
    history_.Pressed(choice->label, choice->text);
    engine::FollowChoice(state_.story, novel_, *choice);
    playback_.Turning();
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
    playback_.Turning();
    Flagged replaying(replaying_);
    RunBlock(novel_.current_offset);
  });
}

}  // namespace kab::reader
