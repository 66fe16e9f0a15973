// reading: the rules between pages (reading.h).
#include "engine/reading.h"

#include "engine/texts.h"
#include "formats/novel_file.h"

namespace kab::engine {

NovelState StateAfter(const Story& story, const Page& page) {
  NovelState state = page.state;
  for (const Effect& effect : page.effects) {
    if (effect.kind == EffectKind::kBackground) state.background = uint8_t(effect.code);
    if (effect.kind == EffectKind::kTextColour) state.text_colour = uint8_t(effect.code);
  }
  if (page.end == PageEnd::kEndOfStory) EndReading(story, state);
  return state;
}

void EndReading(const Story& story, NovelState& state) {
  for (size_t n = 1; n <= 500; ++n) state.flags[n] = false;
  for (size_t k = 0; k < 3; ++k) state.counters[k] = 'A';
  if (!story.index.empty()) state.block_name = story.index.front().name;
  state.current_offset = FindBlock(story.index, kVariableBlock);
  state.background = kDefaultColour;
  state.text_colour = kDefaultColour;
}

bool ShowsOwnButtons(const Page& page) {
  return page.end != PageEnd::kFileAddressError && page.end != PageEnd::kJumpAddressError;
}

int32_t ChoiceOffset(const Story& story, const Choice& choice) { return FindBlock(story.index, choice.target); }

void FollowChoice(const Story& story, NovelState& state, const Choice& choice) {
  state.block_name = choice.target;
  state.current_offset = ChoiceOffset(story, choice);
}

NovelState AfterChoice(const Story& story, const Page& last, const Choice& choice) {
  NovelState state = StateAfter(story, last);
  FollowChoice(story, state, choice);
  return state;
}

bool ReadWholeList(const Page& page) {
  switch (page.end) {
    case PageEnd::kChoices:
    case PageEnd::kOneChoice:
    case PageEnd::kNext:
    case PageEnd::kNextAddressError: return true;
    case PageEnd::kFailed:
      return page.failed_in == PageStage::kChoices && page.choices.empty() &&
             page.failure == MessageText(Message::kPagePastStory);
    case PageEnd::kEndOfStory:
    case PageEnd::kFileAddressError:
    case PageEnd::kJumpAddressError: return false;
  }
  return false;
}

UserData SavedForm(const Story& story, const NovelState& state) {
  UserData saved = state;
  saved.resume = state.current_offset != FindBlock(story.index, kVariableBlock);
  return saved;
}

void ResumeAtSavedBlock(const Story& story, NovelState& state) {
  state.current_offset = FindBlock(story.index, state.block_name);
}

void StartAtFirstBlock(const Story& story, NovelState& state) {
  if (story.index.empty()) throw FormatError(Damage::kNoVariableSection);
  state.block_name = story.index.front().name;
  state.current_offset = story.index.front().value;
}

Reopening ReopenAfterEnd(const Story& story, const Page& ending) {
  Reopening reopening{StateAfter(story, ending), false};
  const Bytes file = FormatUserData(SavedForm(story, reopening.state));
  ParseUserData(file, reopening.state);
  reopening.fresh = ParseSlotSummary(file).fresh;
  ResumeAtSavedBlock(story, reopening.state);
  return reopening;
}

}  // namespace kab::engine
