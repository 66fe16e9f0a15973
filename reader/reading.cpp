// reading: what was read (the read marks, loaded at the opening and written with the saves), the
// skip through pages offering only "Next", auto-advance, and the status words.
//
// Trap: neither a skip nor auto-advance loops by itself. Each turns at most a bounded number of
// pages per call and returns, so that a front's event loop turns between pages and a novel whose
// pages run in a circle cannot hang the reader.
#include <algorithm>
#include <cerrno>

#include "reader/reader.h"
#include "reader/reading_time.h"

namespace kab::reader {

namespace {

// One tick of reading time turns at most this many pages; the rest of the time is dropped.
constexpr int kMaxPagesPerTick = 100;

}  // namespace

// The block the page starts in, its place there and the block's hash. A block runs from its offset
// to the next offset of the index (or the end of the pages), so an edit of another block, which
// moves this one, changes nothing of its mark.
bool Reader::MarkOfPage(ReadMark& mark) const {
  const engine::Story& story = state_.story;
  if (!story.open || novel_.current_offset < 0) return false;
  const int32_t start = FindBlock(story.index, novel_.block_name);
  if (start < 0 || start > novel_.current_offset || novel_.current_offset >= story.records_end) return false;
  mark.block = novel_.block_name;
  mark.place = novel_.current_offset - start;
  HashOfBlockAt(start, mark.hash);
  return true;
}

// The records and the index are fixed from the opening to the close, and so is each block's hash;
// both loads start the table again.
void Reader::HashOfBlockAt(int32_t start, Bytes& hash) const {
  const engine::Story& story = state_.story;
  const auto first = std::lower_bound(block_starts_.begin(), block_starts_.end(), start);
  const auto next = std::upper_bound(first, block_starts_.end(), start);
  auto hash_to_next = [&] {
    const int64_t end = next == block_starts_.end() ? story.records_end : std::min<int64_t>(*next, story.records_end);
    return BlockHash(BytesView(story.records).substr(size_t(start), size_t(end - start)));
  };
  // KABVER's value is no block's start: such a page is hashed as it comes.
  if (first == next) {
    hash = hash_to_next();
    return;
  }
  if (block_hashes_.size() != block_starts_.size()) block_hashes_.assign(block_starts_.size(), Bytes());
  Bytes& kept = block_hashes_[size_t(first - block_starts_.begin())];
  if (kept.empty()) kept = hash_to_next();
  hash = kept;
}

void Reader::MarkPageRead() {
  if (!page_mark_due_) return;
  if (read_marks_.Add(page_mark_)) read_marks_changed_ = true;
  page_mark_due_ = false;
}

void Reader::LoadReadMarks() {
  read_marks_.Clear();
  read_marks_changed_ = false;
  read_marks_name_ = toolkit_.storage.ReadMarksName(state_.novel_directory, state_.base_name);
  if (read_marks_name_.empty()) return;
  try {
    read_marks_ = ReadMarks::Parse(toolkit_.storage.ReadFile(read_marks_name_, kMaxReadMarksFileSize));
  } catch (const IoError& error) {
    // None yet: the novel reads as unread. One that is there but cannot be read reads as unread too,
    // and is left as it stands: writing this reading's marks over it would lose the others.
    if (error.error_number() != ENOENT) read_marks_name_.clear();
  }
}

// Marks help skipping and nothing more: a disk that cannot take them must not put a notice in the
// way of the save that matters, so a failed write is let go and tried again at the next save.
void Reader::SaveReadMarks() {
  if (!read_marks_changed_ || read_marks_name_.empty()) return;
  try {
    toolkit_.storage.ReplaceFile(read_marks_name_, read_marks_.Format());
    read_marks_changed_ = false;
  } catch (const IoError&) {
  }
}

void Reader::PrepareReadingOfPage() {
  page_mark_due_ = MarkOfPage(page_mark_);
  page_was_read_ = page_mark_due_ && read_marks_.Contains(page_mark_);
  page_only_next_ = false;
  page_lines_from_ = shown_lines_.size();
  page_characters_.reset();
  page_elapsed_ms_ = 0;
  sound_effect_ended_ = false;
  temp_saved_.reset();
  if (!notice_stays_) notice_.reset();
  notice_stays_ = false;
  story_ended_ = false;
}

uint64_t Reader::PageCharacters() const {
  if (!page_characters_) {
    uint64_t count = 0;
    for (size_t i = std::min(page_lines_from_, shown_lines_.size()); i < shown_lines_.size(); ++i)
      count += CountCharacters(shown_lines_[i]);
    page_characters_ = count;
  }
  return *page_characters_;
}

bool Reader::SkipStep() {
  if (skip_mode_ == SkipMode::kOff || !state_.novel_open || !page_only_next_) return false;
  if (state_.building_page || state_.in_music_pause) return false;
  if (skip_mode_ == SkipMode::kRead && !page_was_read_) return false;
  // Cleared first: a press that turns no page must not be pressed again and again.
  page_only_next_ = false;
  Button1Click(1);
  return true;
}

bool Reader::SoundEffectPlaying() const {
  return sound_holds_ && state_.sound_playing && !state_.sound_is_bgm && !sound_effect_ended_;
}

std::optional<uint64_t> Reader::AutoAdvanceWait() const {
  if (!auto_advance_ || auto_speed_ <= 0 || !state_.novel_open || !page_only_next_) return std::nullopt;
  if (state_.building_page || state_.in_music_pause) return std::nullopt;
  return AutoAdvanceWaitMs(PageCharacters(), auto_speed_);
}

bool Reader::PassReadingTime(uint64_t ms) {
  bool turned = false;
  for (int pages = 0; pages < kMaxPagesPerTick; ++pages) {
    const std::optional<uint64_t> wait = AutoAdvanceWait();
    if (!wait) return turned;
    const uint64_t need = *wait > page_elapsed_ms_ ? *wait - page_elapsed_ms_ : 0;
    if (ms < need || SoundEffectPlaying()) {
      page_elapsed_ms_ = std::min(page_elapsed_ms_ + ms, *wait);
      return turned;
    }
    ms -= need;
    page_only_next_ = false;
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
  toolkit_.dialogs.ShowNotice(notice);
}

Bytes Reader::StatusText() const {
  std::vector<BytesView> words;
  if (notice_) words.push_back(MessageText(*notice_));
  if (temp_saved_)
    words.push_back(MessageText(*temp_saved_ ? Message::kStatusTempSaved : Message::kStatusTempNotSaved));
  if (skip_mode_ == SkipMode::kRead) words.push_back(MessageText(Message::kStatusSkipRead));
  if (skip_mode_ == SkipMode::kAll) words.push_back(MessageText(Message::kStatusSkipAll));
  if (auto_advance_) words.push_back(MessageText(Message::kStatusAuto));
  if (story_ended_) words.push_back(MessageText(Message::kStatusEnd));
  Bytes text;
  for (BytesView word : words) {
    if (!text.empty()) text += MessageText(Message::kFullWidthSpace);
    text += word;
  }
  return text;
}

}  // namespace kab::reader
