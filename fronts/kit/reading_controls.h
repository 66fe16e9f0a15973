// reading_controls: the reader's skip and auto-advance as every front offers them: the skip the
// person chose (a menu's items, a key that cycles, a batch command), the skip a held key makes
// (Ctrl in the window), auto-advance and its speed, and going back, which ends the skip. The rules
// of a page's turn (what a skip passes, an auto-advance wait, the status words) are the reader's;
// this is what a front does with them, once for all the fronts.
// Trap: a skip left on would pass the page gone back to at once, as it was read: going back ends
// the chosen skip. A held key is let go of by its own release, which no going back replaces.
#pragma once

#include <chrono>
#include <cstdint>

#include "fronts/kit/handler_runner.h"
#include "fronts/kit/settings_file.h"
#include "reader/reader.h"

namespace kab::reader::kit {

class ReadingControls {
 public:
  // A hold shorter than this is the start of a shortcut (Ctrl+S), not a skip.
  static constexpr std::chrono::milliseconds kHoldBeforeSkip{150};

  ReadingControls(Reader& reader, HandlerRunner& handlers) : reader_(reader), handlers_(handlers) {}

  // The skip chosen: kOff for none.
  void ChooseSkip(SkipMode mode);
  // A menu's item of that skip: chosen again, it turns the skip off.
  void ToggleSkip(SkipMode mode) { ChooseSkip(chosen_ == mode ? SkipMode::kOff : mode); }
  // One key for all: off, read pages, all pages offering only "Next", off again.
  void CycleSkip();
  SkipMode chosen_skip() const { return chosen_; }

  // A key held down skips while no skip is chosen: read pages, or every page offering only "Next"
  // when the settings say so ([READING] SKIP).
  void HoldSkip(bool held);
  bool skip_held() const { return held_; }
  void SetHeldSkipsAll(bool all);
  bool held_skips_all() const { return held_skips_all_; }
  // The skip the reader runs: the chosen one, else the held key's.
  SkipMode skip_in_force() const { return reader_.skip_mode(); }

  // One page of the skip in force, as a handler: false where it stops, and while a hold has not
  // yet lasted kHoldBeforeSkip.
  bool SkipStep();

  void SetAutoAdvance(bool on) { reader_.SetAutoAdvance(on); }
  void ToggleAutoAdvance() { SetAutoAdvance(!auto_advance()); }
  bool auto_advance() const { return reader_.auto_advance(); }
  // The wait in percent of the default (0 never); the reader holds it.
  void SetAutoSpeed(int percent) { reader_.SetAutoSpeed(percent); }
  int auto_speed() const { return reader_.auto_speed(); }
  // Reading time that passed on the page, as a handler: whether a page was turned.
  bool PassReadingTime(uint64_t ms);

  // Back one page, as a handler, the chosen skip ended first.
  void GoBack();

  // [READING]'s AUTO, AUTOSPEED and SKIP: taken at the start, kept at the end.
  void ApplySettings(const settings::ReaderSettings& settings);
  void KeepIn(settings::ReaderSettings& settings) const;

 private:
  void Apply();

  Reader& reader_;
  HandlerRunner& handlers_;
  SkipMode chosen_ = SkipMode::kOff;
  bool held_ = false;
  bool held_skips_all_ = false;
  std::chrono::steady_clock::time_point held_since_;
};

}  // namespace kab::reader::kit
