#include "fronts/term/front.h"

#include <algorithm>

#include "formats/cp932.h"

namespace kab::reader::term {

TermFront::TermFront(std::unique_ptr<NotifyingPlayer> player)
    : dialogs_(*this),
      platform_(*this),
      player_(std::move(player)),
      viewer_(Toolkit{memo_, buttons_, menu_, window_, dialogs_, *player_, graphic_, platform_, storage_}) {
  player_->SetWakeup([this] { wakeup_.Post(); });
}

TermFront::~TermFront() { player_->SetWakeup({}); }

void TermFront::Start(const fs::path& program_directory, const std::optional<fs::path>& novel) {
  RunHandler([&] {
    viewer_.FormCreate(program_directory, novel);
    viewer_.SetSoundSwitches(true, true, true);
  });
}

void TermFront::Finish() {
  // The final save's write-error notice waits for "ok" like any other box, unless the reader has
  // already quit from inside a box; the end of input then ends it.
  try {
    viewer_.FormDestroy();
  } catch (const ApplicationClosing&) {
  } catch (const std::exception& error) {
    ReportEscaped(error.what());
  }
  closing_ = true;
}

void TermFront::DeliverNotifications() {
  // Collected first and handed over afterwards, so that a handler which pauses and lets messages
  // through never runs inside the player's own delivery.
  std::vector<PlayResult> results;
  player_->DeliverNotifications([&](PlayResult result) { results.push_back(result); });
  for (PlayResult result : results) {
    if (!RunHandler([&] { viewer_.Player1Notify(result); })) return;
  }
}

bool TermFront::RunModalBox(TermAboutBox& box) {
  if (closing_) {
    // The reader quit from inside a box: only the final save's write-error notice can come up now,
    // and it is passed over. A box that asks for something cannot be answered any more.
    if (box.edit_visible() || box.radio_visible()) throw ApplicationClosing{};
    return true;
  }
  boxes_.push_back(&box);
  try {
    const bool ok = RunModal(box);
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
    return ok;
  } catch (...) {
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
    throw;
  }
}

void TermFront::ProcessMessages() {
  wakeup_.Wait(5);
  // Ends of play reach Player1Notify here only while the core waits in its music pause; during a
  // picture they wait for the end of the page.
  if (viewer_.view().in_music_pause) DeliverNotifications();
}

void TermFront::ReportEscaped(const char* what) { ShowError(LocaleToCp932(what)); }

}  // namespace kab::reader::term
