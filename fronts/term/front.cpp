#include "fronts/term/front.h"

#include <cstdio>
#include <cstdlib>

#include "fronts/kit/settings_file.h"
#include "sound/silent_player.h"

#include <algorithm>

namespace kab::reader::term {

TermFront::TermFront(std::unique_ptr<NotifyingPlayer> player)
    : player_(std::move(player)), kit_(*this, {memo_, buttons_, menu_, window_, graphic_}, *player_, storage_) {
  player_->SetWakeup([this] { wakeup_.Post(); });
}

TermFront::~TermFront() { player_->SetWakeup({}); }

void TermFront::Start(const fs::path& program_directory, const std::optional<fs::path>& novel) {
  kit_.RunHandler([&] {
    reader().FormCreate(program_directory, novel);
    reader().SetSoundSwitches(true, true, true);
    // kabplay keeps no settings of its own, but a reader who forbade programs in kab.ini forbade
    // them for every reader.
    const fs::path settings =
        settings::SettingsFilePath(program_directory, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    reader().SetProgramsAllowed(settings::ReadSettings(settings).programs);
    // Without a sound device an effect never ends by itself, so it must not hold auto-advance.
    reader().SetSoundHoldsAutoAdvance(dynamic_cast<SilentPlayer*>(player_.get()) == nullptr);
  });
}

void TermFront::RunSkip() {
  constexpr int kMaxSkippedPages = 100000;
  for (int pages = 0; kit_.reading().skip_in_force() != SkipMode::kOff; ++pages) {
    if (pages == kMaxSkippedPages) {
      std::fprintf(stderr, "kabplay: the skip stopped after %d pages\n", kMaxSkippedPages);
      return;
    }
    if (!kit_.reading().SkipStep() || kit_.closing()) return;
  }
}

bool TermFront::RunModalBox(TermAboutBox& box) {
  return kit_.RunModal(box, [&] {
    boxes_.push_back(&box);
    try {
      const bool ok = RunModal(box);
      boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
      return ok;
    } catch (...) {
      boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
      throw;
    }
  });
}

std::string TermFront::NoticeLine(const Notice& notice, const std::string& file) {
  switch (notice.kind) {
    case NoticeKind::kSoundTooLarge:
      return "kabplay: sound not played (larger than " + std::to_string(kMaxMediaFileSize >> 20) + " MiB): " + file +
             "\n";
    case NoticeKind::kSlotNotCopied:
      return "kabplay: slot file not copied (" + notice.reason + "), read as fresh: " + file + "\n";
  }
  return "kabplay: " + file + "\n";
}

void TermFront::ProcessMessages() {
  // An end of play reaches Player1Notify from here only while the core waits in its music pause;
  // during a picture it waits for the end of the page.
  if (wakeup_.Wait(5)) kit_.PlayEnded();
}

}  // namespace kab::reader::term
