#include "fronts/kit/front_kit.h"

#include "formats/cp932.h"
#include "platform/system.h"

namespace kab::reader::kit {

uint32_t FrontHost::TickCount() { return platform::SystemTickCount(); }

void FrontHost::StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) {
  platform::StartDetached(program, arguments);
}

FrontKit::FrontKit(FrontHost& host, const Widgets& widgets, NotifyingPlayer& player, Storage& storage)
    : host_(host),
      player_(player),
      reader_(Host{widgets.memo, widgets.buttons, widgets.menu, widgets.window, *this, player, widgets.graphic,
                      *this, storage, *this}),
      handlers_([this](const std::exception& error) { ReportEscaped(error); }, [this] { HandlerReturned(); }) {}

void FrontKit::PlayEnded() {
  // During a page (a picture lets events through) the end waits for the page to finish; the music
  // pause takes it at once, which the reader answers by ignoring it.
  if (depth() > 0 && !reader_.in_music_pause()) {
    notify_pending_ = true;
    return;
  }
  DeliverNotifications();
}

void FrontKit::DeliverNotifications() {
  // Collected first and handed over afterwards, so that a handler which pauses and lets messages
  // through never runs inside the player's own delivery.
  std::vector<PlayResult> results;
  player_.DeliverNotifications([&](PlayResult result) { results.push_back(result); });
  for (PlayResult result : results) {
    if (!RunHandler([&] { reader_.Player1Notify(result); })) return;
  }
}

void FrontKit::Finish() {
  try {
    reader_.FormDestroy();
  } catch (const ApplicationClosing&) {
  } catch (const std::exception& error) {
    ReportEscaped(error);
  }
  handlers_.MarkClosing();
}

std::optional<fs::path> FrontKit::RunOpenDialog() {
  std::optional<fs::path> chosen = host_.ChooseNovel();
  // The reader quit or the window closed while the dialog was up: the opening is left unfinished.
  if (closing()) throw ApplicationClosing{};
  return chosen;
}

ProgramAnswer FrontKit::AskToRunProgram(const ProgramRequest& request) {
  // Nobody is left to answer once the program is ending; a question closed by the end of the
  // program leaves the page unfinished, as any box that asks does.
  if (closing()) throw ApplicationClosing{};
  const ProgramAnswer answer = host_.AskToRunProgram(request);
  if (closing()) throw ApplicationClosing{};
  return answer;
}

void FrontKit::ReportEscaped(const std::exception& error) { host_.ShowError(LocaleToCp932(error.what())); }

void FrontKit::HandlerReturned() {
  if (depth() > 0) return;
  if (closing()) {
    host_.HandlersUnwound();
    return;
  }
  if (notify_pending_) {
    notify_pending_ = false;
    DeliverNotifications();
  }
}

}  // namespace kab::reader::kit
