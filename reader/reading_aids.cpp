#include "reader/reading_aids.h"

#include <algorithm>
#include <cerrno>

#include "engine/texts.h"
#include "formats/novel_file.h"
#include "reader/reading_time.h"

namespace kab::reader {

void ReadingAids::IndexBlocks(const BlockIndex& index) {
  block_starts_.clear();
  block_hashes_.clear();
  for (const IndexEntry& entry : index)
    if (BytesView(entry.name) != kVersionBlock) block_starts_.push_back(entry.value);
  std::sort(block_starts_.begin(), block_starts_.end());
}

// The block the page starts in, its place there and the block's hash. A block runs from its offset
// to the next offset of the index (or the end of the pages), so an edit of another block, which
// moves this one, changes nothing of its mark.
std::optional<ReadMark> ReadingAids::MarkOfPage(const engine::Story& story, const engine::NovelState& novel) const {
  if (!story.open || novel.current_offset < 0) return std::nullopt;
  const int32_t start = FindBlock(story.index, novel.block_name);
  if (start < 0 || start > novel.current_offset || novel.current_offset >= story.records_end) return std::nullopt;
  ReadMark mark;
  mark.block = novel.block_name;
  mark.place = novel.current_offset - start;
  mark.hash = HashOfBlockAt(story, start);
  return mark;
}

// The records and the index are fixed from the opening to the close, and so is each block's hash;
// both loads start the table again.
Bytes ReadingAids::HashOfBlockAt(const engine::Story& story, int32_t start) const {
  const auto first = std::lower_bound(block_starts_.begin(), block_starts_.end(), start);
  const auto next = std::upper_bound(first, block_starts_.end(), start);
  auto hash_to_next = [&] {
    const int64_t end = next == block_starts_.end() ? story.records_end : std::min<int64_t>(*next, story.records_end);
    return BlockHash(BytesView(story.records).substr(size_t(start), size_t(end - start)));
  };
  // KABVER's value is no block's start: such a page is hashed as it comes.
  if (first == next) return hash_to_next();
  if (block_hashes_.size() != block_starts_.size()) block_hashes_.assign(block_starts_.size(), Bytes());
  Bytes& hash = block_hashes_[size_t(first - block_starts_.begin())];
  if (hash.empty()) hash = hash_to_next();
  return hash;
}

void ReadingAids::MarkRead() {
  if (!page_mark_) return;
  if (read_marks_.Add(*page_mark_)) read_marks_changed_ = true;
  page_mark_.reset();
}

void ReadingAids::LoadMarks(Storage& storage, BytesView novel_directory, BytesView base_name) {
  read_marks_.Clear();
  read_marks_changed_ = false;
  read_marks_name_ = storage.ReadMarksName(novel_directory, base_name);
  if (read_marks_name_.empty()) return;
  try {
    read_marks_ = ReadMarks::Parse(storage.ReadFile(read_marks_name_, kMaxReadMarksFileSize));
  } catch (const IoError& error) {
    // None yet: the novel reads as unread. One that is there but cannot be read reads as unread too,
    // and is left as it stands: writing this reading's marks over it would lose the others.
    if (error.error_number() != ENOENT) read_marks_name_.clear();
  }
}

// Marks help skipping and nothing more: a disk that cannot take them must not put a notice in the
// way of the save that matters, so a failed write is let go and tried again at the next save.
void ReadingAids::SaveMarks(Storage& storage) {
  if (!read_marks_changed_ || read_marks_name_.empty()) return;
  try {
    storage.ReplaceFile(read_marks_name_, read_marks_.Format());
    read_marks_changed_ = false;
  } catch (const IoError&) {
  }
}

void ReadingAids::StartPage(const engine::Story& story, const engine::NovelState& novel) {
  page_mark_ = MarkOfPage(story, novel);
  page_was_read_ = page_mark_ && read_marks_.Contains(*page_mark_);
  page_only_next_ = false;
  page_characters_ = 0;
  page_elapsed_ms_ = 0;
  sound_effect_ended_ = false;
}

void ReadingAids::CountCharacters(const engine::Page& page) {
  page_characters_ = 0;
  for (const engine::Effect& effect : page.effects) {
    if (effect.kind == engine::EffectKind::kClear) page_characters_ = 0;
    if (effect.kind == engine::EffectKind::kLine) page_characters_ += reader::CountCharacters(effect.text);
  }
}

bool ReadingAids::SkipPasses() const {
  if (skip_mode_ == SkipMode::kOff || !page_only_next_) return false;
  return skip_mode_ == SkipMode::kAll || page_was_read_;
}

std::optional<uint64_t> ReadingAids::AutoAdvanceWait() const {
  if (!auto_advance_ || auto_speed_ <= 0 || !page_only_next_) return std::nullopt;
  return AutoAdvanceWaitMs(page_characters_, auto_speed_);
}

bool ReadingAids::PassTime(uint64_t wait, uint64_t& ms, bool sound_effect_holds) {
  const uint64_t need = wait > page_elapsed_ms_ ? wait - page_elapsed_ms_ : 0;
  if (ms < need || sound_effect_holds) {
    page_elapsed_ms_ = std::min(page_elapsed_ms_ + ms, wait);
    return false;
  }
  ms -= need;
  return true;
}

void ReadingAids::AddStatusWords(std::vector<BytesView>& words) const {
  using engine::Message;
  if (skip_mode_ == SkipMode::kRead) words.push_back(engine::MessageText(Message::kStatusSkipRead));
  if (skip_mode_ == SkipMode::kAll) words.push_back(engine::MessageText(Message::kStatusSkipAll));
  if (auto_advance_) words.push_back(engine::MessageText(Message::kStatusAuto));
}

}  // namespace kab::reader
