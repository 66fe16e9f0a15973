// front_kit: what every front does the same way around the reader: it owns the Reader, gives it the
// Dialogs and the Platform over the front's FrontHost, runs each handler through RunHandler, hands
// the player's ends of play to Player1Notify, runs the modal loops under the closing guard, and
// ends with FormDestroy. A front brings its widgets, its player, its files and a FrontHost.
// Trap: the reader is not re-entrant, and an end of play or the end of the program can arrive
// while a handler runs. An end of play then waits for the outermost handler (except in the music
// pause, which is waiting for it); once the program is ending no handler runs, a box that only
// informs (the final save's write-error notice) returns at once and a box that asks throws
// ApplicationClosing, so nothing waits for a reader who has gone.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/bytes.h"
#include "fronts/kit/handler_runner.h"
#include "fronts/kit/program_memory.h"
#include "fronts/kit/reading_controls.h"
#include "reader/reader.h"
#include "sound/player.h"

namespace kab::reader::kit {

// What the front itself answers for the reader, in its own toolkit.
class FrontHost {
 public:
  virtual ~FrontHost() = default;
  virtual std::unique_ptr<AboutBox> CreateAboutBox() = 0;
  // The open dialog: an existing compiled novel, or nullopt when cancelled. A front whose reader
  // quits meanwhile marks the kit closing and returns nullopt.
  virtual std::optional<fs::path> ChooseNovel() = 0;
  // The general error report (Shift-JIS).
  virtual void ShowError(BytesView text) = 0;
  // Lets pending events through: a picture is painted, a turn of the music pause waits.
  virtual void ProcessMessages() = 0;
  // Milliseconds; the system's steady tick count.
  virtual uint32_t TickCount();
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // A program record's program, started detached.
  virtual void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments);
  // The program is ending and the outermost handler has returned: time to leave the event loop.
  virtual void HandlersUnwound() {}
  // Whether the novel's program may run, asked of the person reading; a front that cannot ask
  // does not run it.
  virtual ProgramAnswer AskToRunProgram(const ProgramRequest&) { return ProgramAnswer::kDoNotRun; }
  // A program the reader did not start (forbidden by the settings, refused, not allowed).
  virtual void ProgramNotStarted(const ProgramRequest&) {}
  // A file the reader passed over (Dialogs::ShowNotice); a front that shows the status words may
  // leave it to them.
  virtual void ShowNotice(const Notice&) {}
};

// The front's widgets that the reader draws on.
struct Widgets {
  TextArea& memo;
  ChoiceButtons& buttons;
  MenuItems& menu;
  MainWindow& window;
  GraphicWindow& graphic;
};

// An about box as the closing guard sees it: whether it asks for something.
template <typename Box>
concept ModalBox = requires(const Box& box) {
  { box.edit_visible() } -> std::convertible_to<bool>;
  { box.radio_visible() } -> std::convertible_to<bool>;
};

class FrontKit : private Dialogs, private Platform, private ProgramConsent {
 public:
  FrontKit(FrontHost& host, const Widgets& widgets, NotifyingPlayer& player, Storage& storage);
  FrontKit(const FrontKit&) = delete;
  FrontKit& operator=(const FrontKit&) = delete;

  Reader& reader() { return reader_; }
  const Reader& reader() const { return reader_; }
  // Skip, auto-advance and going back, run through this kit's handlers.
  ReadingControls& reading() { return reading_; }
  const ReadingControls& reading() const { return reading_; }

  // Runs one handler of the reader, counting the depth. ApplicationClosing marks the program as
  // ending; any other exception that escapes is shown as the general error report. Nothing runs
  // once the program is ending. False once it is ending.
  template <typename Fn>
  bool RunHandler(Fn&& handler) {
    return handlers_.Run(handler);
  }

  // The player says a play has ended: the ends are handed on now, or after the outermost handler.
  void PlayEnded();
  // Hands every queued end of play to Player1Notify, each as a handler of its own.
  void DeliverNotifications();

  // One showing of box, whose modal loop is run by loop (true when closed with Ok). The front ends
  // its loop when the reader quits or the window closes (after MarkClosing); the box's operation is
  // then left unfinished by ApplicationClosing.
  template <ModalBox Box, typename Loop>
  bool RunModal(const Box& box, Loop&& loop);

  // FormDestroy, with what escapes it caught; the program is ending afterwards.
  void Finish();

  // Where "always" and "never" for a novel's programs are kept; without it nothing is remembered.
  void RememberProgramAnswersIn(const fs::path& file) { program_memory_.emplace(file); }

  void MarkClosing() { handlers_.MarkClosing(); }
  bool closing() const { return handlers_.closing(); }
  // How many handlers are running, one inside another.
  int depth() const { return handlers_.depth(); }

 private:
  std::unique_ptr<AboutBox> CreateAboutBox() override { return host_.CreateAboutBox(); }
  std::optional<fs::path> RunOpenDialog() override;
  void ReportError(BytesView text) override { host_.ShowError(text); }
  void ShowNotice(const Notice& notice) override { host_.ShowNotice(notice); }
  void ProcessMessages() override { host_.ProcessMessages(); }
  uint32_t TickCount() override { return host_.TickCount(); }
  int ScreenWidth() const override { return host_.ScreenWidth(); }
  int ScreenHeight() const override { return host_.ScreenHeight(); }
  void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) override {
    host_.StartProgram(program, arguments);
  }

  std::optional<ProgramAnswer> RememberedAnswer(const ProgramRequest& request) override {
    return program_memory_ ? program_memory_->Find(request) : std::nullopt;
  }
  void RememberAnswer(const ProgramRequest& request, ProgramAnswer answer) override {
    if (program_memory_) program_memory_->Store(request, answer);
  }
  ProgramAnswer AskToRunProgram(const ProgramRequest& request) override;
  void ProgramNotStarted(const ProgramRequest& request) override { host_.ProgramNotStarted(request); }

  void ReportEscaped(const std::exception& error);
  void HandlerReturned();

  FrontHost& host_;
  NotifyingPlayer& player_;
  Reader reader_;
  HandlerRunner handlers_;
  ReadingControls reading_{reader_, handlers_};
  bool notify_pending_ = false;
  std::optional<ProgramMemory> program_memory_;
};

template <ModalBox Box, typename Loop>
bool FrontKit::RunModal(const Box& box, Loop&& loop) {
  if (closing()) {
    // Only the final save's write-error notice can come up now, and it is passed over; a box that
    // asks for something cannot be answered any more.
    if (box.edit_visible() || box.radio_visible()) throw ApplicationClosing{};
    return true;
  }
  const bool ok = loop();
  if (closing()) throw ApplicationClosing{};
  return ok;
}

}  // namespace kab::reader::kit
