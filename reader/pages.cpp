// pages: the engine's page applied to the windows: the picture hidden and the sound moved on at
// the page's start, its effects in order, the buttons for its choices, and the end of the story.
// Also the one boundary for failures (Guarded) and the loading of the story through Storage.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/reading.h"
#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "reader/reader.h"
#include "reader/scoped_flag.h"

namespace kab::reader {

namespace {

// A page that failed half-way: its report, raised after what the page got to has been shown.
class PageFailure : public std::runtime_error {
 public:
  explicit PageFailure(Bytes text) : std::runtime_error("page failed"), text_(std::move(text)) {}
  BytesView text() const { return text_; }

 private:
  Bytes text_;
};

}  // namespace

Reader::Reader(const Host& host) : host_(host) {}

void Reader::Guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const IoError& e) {
    const char* reason = e.reason();
    host_.dialogs.ReportError(Concat({LocaleToCp932(e.path().string()),
                                         MessageText(Message::kCannotRead), LocaleToCp932(reason)}));
  } catch (const FormatError& e) {
    host_.dialogs.ReportError(Concat({MessageText(Message::kDamaged), DamageText(e.damage())}));
  } catch (const PageFailure& e) {
    host_.dialogs.ReportError(e.text());
  } catch (const PageError& e) {
    host_.dialogs.ReportError(e.what());
  } catch (const ConversionError& e) {
    host_.dialogs.ReportError(e.message());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // The fronts' own failures (a picture that does not load) carry the locale's text.
    host_.dialogs.ReportError(LocaleToCp932(e.what()));
  }
}

const ReaderView& Reader::view() const {
  ReaderView& view = view_;
  view.novel_open = state_.novel_open;
  view.in_music_pause = state_.in_music_pause;
  view.background = novel_.background;
  view.text_colour = novel_.text_colour;
  view.player_file = playback_.state().player_file;
  view.shown_picture = playback_.state().shown_picture;
  const size_t count = state_.novel_open ? size_t(state_.choice_count) : 0;
  view.choices = std::span<const ChoiceEntry>(state_.choices.data(), count);
  view.choice_lines = shown_choice_lines_;
  view.status = StatusText();
  return view;
}

Bytes Reader::NovelName(BytesView extension) const {
  return Concat({state_.novel_directory, state_.base_name, extension});
}

void Reader::LoadIndex() {
  FreeBlockIndex(state_.story.index);
  aids_.IndexBlocks({});
  state_.story.index = ParseBlockIndex(host_.storage.ReadFile(NovelName(".KAJ"), kMaxIndexFileSize), kReaderIndexCapacity);
  aids_.IndexBlocks(state_.story.index);
}

void Reader::OpenNovelFile() {
  engine::Story& story = state_.story;
  story.open = false;
  story.records.clear();
  story.records.shrink_to_fit();
  story.path_marker_text = state_.novel_directory;
  state_.novel_sha256.clear();
  aids_.ForgetHashes();
  engine::AttachRecords(story, host_.storage.ReadFile(NovelName(".KAB"), kMaxRecordFileSize));
  state_.novel_open = true;
}

void Reader::RunBlock(int32_t offset) {
  // A press let through while a picture is painted must not start a page inside this one.
  if (state_.building_page) return;
  Flagged building(state_.building_page);
  // A page of many records naming missing files reads each directory once.
  struct KeptListings {
    Storage& storage;
    explicit KeptListings(Storage& s) : storage(s) { storage.KeepListings(true); }
    ~KeptListings() { storage.KeepListings(false); }
  } kept(host_.storage);
  novel_.current_offset = offset;
  PrepareReadingOfPage();
  // The page before's lists and strings take this one.
  engine::Page page = std::move(turned_page_);
  engine::RunPage(state_.story, novel_, page);
  CountPageCharacters(page);
  struct Keep {
    engine::Page& page;
    engine::Page& kept;
    ~Keep() { kept = std::move(page); }
  } keep{page, turned_page_};
  if (!page.head_ran) {
    // Nothing of the page was shown: the page before stays the current one, its press undone.
    history_.Pressed({});
    ShowPage(page);
    return;
  }
  // novel_ is still the state the page began with: ShowPage sets the page's.
  if (!replaying_) history_.PageBegins(novel_);
  // A page that fails half-way was shown as far as it got, and is read back so.
  try {
    ShowPage(page);
  } catch (...) {
    history_.PageShown(shown_lines_);
    UpdateBackItem();
    throw;
  }
  history_.PageShown(shown_lines_);
  UpdateBackItem();
}

void Reader::ShowPage(engine::Page& page) {
  using engine::PageEnd;
  using engine::PageStage;
  novel_ = page.state;
  if (page.head_ran) {
    playback_.PageBegins();
  }
  // Only the page's last playable sound record is opened: a page of a thousand sound records would
  // otherwise load a thousand files (and the soundfont with each MIDI) to hear the last of them.
  // The same for pictures: the last that is there is the one a reader sees.
  const std::optional<size_t> deciding = playback_.DecidingSound(page.effects);
  const std::optional<size_t> picture = playback_.DecidingPicture(page.effects);
  page_programs_.clear();
  for (size_t i = 0; i < page.effects.size(); ++i) {
    engine::Effect& effect = page.effects[i];
    const bool sound = effect.kind == engine::EffectKind::kSound || effect.kind == engine::EffectKind::kMusic;
    if (sound && i != deciding) continue;
    if (effect.kind == engine::EffectKind::kPicture && i != picture) continue;
    // A page gone back to was read before: its programs ran then, or were refused.
    if (effect.kind == engine::EffectKind::kProgram && replaying_) continue;
    // A line is the page's no more once shown: it moves, instead of being copied.
    if (effect.kind == engine::EffectKind::kLine) {
      ShowLine(std::move(effect.text), effect.in_choice_list);
      continue;
    }
    ApplyEffect(effect);
  }
  const bool failed = page.end == PageEnd::kFailed;
  if (failed && page.failed_in != PageStage::kChoices) throw PageFailure(page.failure);
  if (!engine::ShowsOwnButtons(page)) return;

  // The sound of the previous page goes on only as music that this page named again.
  playback_.PageShown();

  state_.choice_count = 0;
  state_.choices_shown = false;
  for (int n = 1; n <= kButtonCount; ++n) host_.buttons.SetVisible(n, false);
  if (failed) {
    // The choices gathered before the failure stay behind hidden buttons, as far as they got.
    for (const ChoiceEntry& choice : page.choices) state_.choices[size_t(state_.choice_count++)] = choice;
    throw PageFailure(page.failure);
  }
  if (page.end == PageEnd::kEndOfStory) {
    MarkPageRead();
    EndStory();
    return;
  }
  for (const ChoiceEntry& choice : page.choices) state_.choices[size_t(state_.choice_count++)] = choice;
  ShowChoiceButtons();
  MarkPageRead();
  if (page.end == PageEnd::kNextAddressError) return;
  if (state_.choice_count == 1) aids_.OfferOnlyNext();
  host_.buttons.SetFocus(state_.choice_count);
}

void Reader::EndStory() {
  engine::EndReading(state_.story, novel_);
  playback_.ForgetSound();
  CloseNovel();
  story_ended_ = true;
}

}  // namespace kab::reader
