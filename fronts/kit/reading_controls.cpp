#include "fronts/kit/reading_controls.h"

namespace kab::reader::kit {

void ReadingControls::ChooseSkip(SkipMode mode) {
  chosen_ = mode;
  Apply();
}

void ReadingControls::CycleSkip() {
  ChooseSkip(chosen_ == SkipMode::kOff ? SkipMode::kRead : chosen_ == SkipMode::kRead ? SkipMode::kAll : SkipMode::kOff);
}

void ReadingControls::HoldSkip(bool held) {
  if (held && !held_) held_since_ = std::chrono::steady_clock::now();
  held_ = held;
  Apply();
}

void ReadingControls::SetHeldSkipsAll(bool all) {
  held_skips_all_ = all;
  Apply();
}

void ReadingControls::Apply() {
  SkipMode mode = chosen_;
  if (held_ && mode == SkipMode::kOff) mode = held_skips_all_ ? SkipMode::kAll : SkipMode::kRead;
  reader_.SetSkipMode(mode);
}

bool ReadingControls::SkipStep() {
  if (chosen_ == SkipMode::kOff && held_ && std::chrono::steady_clock::now() - held_since_ < kHoldBeforeSkip)
    return false;
  bool stepped = false;
  handlers_.Run([&] { stepped = reader_.SkipStep(); });
  return stepped;
}

bool ReadingControls::PassReadingTime(uint64_t ms) {
  bool turned = false;
  handlers_.Run([&] { turned = reader_.PassReadingTime(ms); });
  return turned;
}

void ReadingControls::GoBack() {
  ChooseSkip(SkipMode::kOff);
  handlers_.Run([&] { reader_.GoBack(); });
}

void ReadingControls::ApplySettings(const settings::ReaderSettings& settings) {
  SetAutoSpeed(settings.auto_speed);
  SetAutoAdvance(settings.auto_advance);
  SetHeldSkipsAll(settings.skip_all);
}

void ReadingControls::KeepIn(settings::ReaderSettings& settings) const {
  settings.auto_advance = auto_advance();
  settings.auto_speed = auto_speed();
  settings.skip_all = held_skips_all_;
}

}  // namespace kab::reader::kit
