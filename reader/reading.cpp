// reading: the reader's side of the reading aids (reading_aids.h): the read marks loaded at the
// opening and written with the saves, the skip through pages offering only "Next", auto-advance,
// and the status words.
//
// Trap: neither a skip nor auto-advance loops by itself. Each turns at most a bounded number of
// pages per call and returns, so that a front's event loop turns between pages and a novel whose
// pages run in a circle cannot hang the reader.
#include "reader/reader.h"

namespace kab::reader {

namespace {

// One tick of reading time turns at most this many pages; the rest of the time is dropped.
constexpr int kMaxPagesPerTick = 100;

}  // namespace

void Reader::MarkPageRead() { aids_.MarkRead(); }

void Reader::LoadReadMarks() { aids_.LoadMarks(host_.storage, state_.novel_directory, state_.base_name); }

void Reader::SaveReadMarks() { aids_.SaveMarks(host_.storage); }

void Reader::PrepareReadingOfPage() {
  aids_.StartPage(state_.story, novel_);
  slots_.ForgetTemporarySave();
  if (!notice_stays_) notice_.reset();
  notice_stays_ = false;
  story_ended_ = false;
}

void Reader::CountPageCharacters(const engine::Page& page) { aids_.CountCharacters(page); }

bool Reader::SkipStep() {
  if (!state_.novel_open || state_.building_page || state_.in_music_pause || !aids_.SkipPasses()) return false;
  // Cleared first: a press that turns no page must not be pressed again and again.
  aids_.Turning();
  Button1Click(1);
  return true;
}

bool Reader::SoundEffectPlaying() const {
  return aids_.sound_holds() && playback_.EffectPlaying() && !aids_.sound_effect_ended();
}

std::optional<uint64_t> Reader::AutoAdvanceWait() const {
  if (!state_.novel_open || state_.building_page || state_.in_music_pause) return std::nullopt;
  return aids_.AutoAdvanceWait();
}

bool Reader::PassReadingTime(uint64_t ms) {
  bool turned = false;
  for (int pages = 0; pages < kMaxPagesPerTick; ++pages) {
    const std::optional<uint64_t> wait = AutoAdvanceWait();
    if (!wait || !aids_.PassTime(*wait, ms, SoundEffectPlaying())) return turned;
    aids_.Turning();
    Button1Click(1);
    turned = true;
  }
  return turned;
}

void Reader::Notify(const Notice& notice) {
  switch (notice.kind) {
    case NoticeKind::kSoundTooLarge: notice_ = Message::kStatusSoundTooLarge; break;
    case NoticeKind::kSlotNotCopied: notice_ = Message::kStatusSlotNotCopied; break;
  }
  notice_stays_ = !state_.building_page;
  host_.dialogs.ShowNotice(notice);
}

Bytes Reader::StatusText() const {
  std::vector<BytesView> words;
  if (notice_) words.push_back(MessageText(*notice_));
  if (const std::optional<bool> temp_saved = slots_.temp_saved())
    words.push_back(MessageText(*temp_saved ? Message::kStatusTempSaved : Message::kStatusTempNotSaved));
  aids_.AddStatusWords(words);
  if (story_ended_) words.push_back(MessageText(Message::kStatusEnd));
  Bytes text;
  for (BytesView word : words) {
    if (!text.empty()) text += MessageText(Message::kFullWidthSpace);
    text += word;
  }
  return text;
}

}  // namespace kab::reader
