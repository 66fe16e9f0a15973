#include "fronts/term/front.h"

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
  });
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

void TermFront::ProcessMessages() {
  // An end of play reaches Player1Notify from here only while the core waits in its music pause;
  // during a picture it waits for the end of the page.
  if (wakeup_.Wait(5)) kit_.PlayEnded();
}

}  // namespace kab::reader::term
