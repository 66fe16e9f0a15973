// reading_aids: the reader's part for what was read and for reading on by itself: the read marks
// (loaded at an opening, written with the saves), the page shown as the skip and auto-advance see
// it (read before or not, "Next" alone or not, its characters, the reading time spent on it), the
// skip mode, auto-advance and its speed, and their status words. The reader adds what only it knows
// (a novel open, no page under way, no music pause, a sound effect playing) and turns the page.
//
// Trap: a page offering "Next" alone is passed or turned once: Turning() clears it first, so that
// a press that turns no page is not pressed again and again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/page.h"
#include "engine/story.h"
#include "formats/block_index.h"
#include "formats/bytes.h"
#include "reader/host.h"
#include "reader/read_marks.h"

namespace kab::reader {

// Skipping: off, pages already read (and offering only "Next"), or every page offering only "Next".
enum class SkipMode { kOff, kRead, kAll };

class ReadingAids {
 public:
  // The read marks.
  // Where each block ends: every offset of the index, but not KABVER's value, which is a version.
  // The blocks' hashes are forgotten with it.
  void IndexBlocks(const BlockIndex& index);
  // The records were read again: each block is hashed anew at its first page.
  void ForgetHashes() { block_hashes_.clear(); }
  // The marks of the novel (directory, base name) as the host keeps them; none when it keeps none.
  void LoadMarks(Storage& storage, BytesView novel_directory, BytesView base_name);
  // Writes them when they changed; a write that fails is tried again at the next save.
  void SaveMarks(Storage& storage);

  // The page about to be shown, its story state set: its mark, and whether it was read before.
  void StartPage(const engine::Story& story, const engine::NovelState& novel);
  // What a page shows: its characters, counted from the last clear of the text.
  void CountCharacters(const engine::Page& page);
  // The page was shown: it counts as read.
  void MarkRead();
  // The page shown offers "Next" alone, and did not fail.
  void OfferOnlyNext() { page_only_next_ = true; }
  // The page shown is being turned by the skip or by auto-advance.
  void Turning() { page_only_next_ = false; }
  // The sound effect of the page shown has played to its end.
  void SoundEffectEnded() { sound_effect_ended_ = true; }
  bool sound_effect_ended() const { return sound_effect_ended_; }
  bool page_was_read() const { return page_was_read_; }
  bool page_only_next() const { return page_only_next_; }

  // Skip and auto-advance.
  void SetSkipMode(SkipMode mode) { skip_mode_ = mode; }
  SkipMode skip_mode() const { return skip_mode_; }
  void SetAutoAdvance(bool on) { auto_advance_ = on; }
  bool auto_advance() const { return auto_advance_; }
  // Percent of the default wait, 0 never (see reading_time.h).
  void SetAutoSpeed(int percent) { auto_speed_ = percent; }
  int auto_speed() const { return auto_speed_; }
  void SetSoundHoldsAutoAdvance(bool holds) { sound_holds_ = holds; }
  bool sound_holds() const { return sound_holds_; }

  // Whether the skip passes the page shown: it offers "Next" alone, and for kRead it was read.
  bool SkipPasses() const;
  // The auto-advance wait of the page shown; nullopt when auto-advance would not turn it.
  std::optional<uint64_t> AutoAdvanceWait() const;
  // Lets ms of reading time pass on the page shown, whose wait is given: true when the wait is over
  // with no sound effect holding it, ms then left with the time over; else the time is kept.
  bool PassTime(uint64_t wait, uint64_t& ms, bool sound_effect_holds);

  // The skip's and auto-advance's status words, in their order.
  void AddStatusWords(std::vector<BytesView>& words) const;

 private:
  std::optional<ReadMark> MarkOfPage(const engine::Story& story, const engine::NovelState& novel) const;
  Bytes HashOfBlockAt(const engine::Story& story, int32_t start) const;

  ReadMarks read_marks_;
  bool read_marks_changed_ = false;
  Bytes read_marks_name_;              // empty when the host keeps no marks on disk
  std::vector<int32_t> block_starts_;  // the index's offsets in order: where each block ends
  // The marks' hash of the block starting at each of block_starts_, computed at its first page:
  // empty until then. Hashing a whole block on every page was most of a page turn.
  mutable std::vector<Bytes> block_hashes_;
  std::optional<ReadMark> page_mark_;  // the page being shown, until it has been
  bool page_was_read_ = false;         // the page shown had been read before
  bool page_only_next_ = false;        // the page shown offers "Next" alone and did not fail
  uint64_t page_characters_ = 0;
  uint64_t page_elapsed_ms_ = 0;
  bool sound_effect_ended_ = false;
  SkipMode skip_mode_ = SkipMode::kOff;
  bool auto_advance_ = false;
  int auto_speed_ = 100;
  bool sound_holds_ = true;
};

}  // namespace kab::reader
