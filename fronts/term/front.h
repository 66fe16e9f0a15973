// front: what the batch mode and the interactive mode of kabplay share: the widgets, the media
// player and the core, the start (FormCreate) and the end (FormDestroy), the delivery of the
// player's ends of play to Player1Notify, and the stack of about boxes that are up.
// Trap: the core is not re-entrant. Ends of play are delivered only between commands, or from
// ProcessMessages while the core waits in its music pause, never from inside another handler;
// once the program is ending, a modal box either returns at once (the write-error notice of the
// final save) or throws ApplicationClosing, so nothing waits for a reader who has gone.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/storage.h"
#include "sound/player.h"
#include "fronts/term/input.h"
#include "fronts/term/widgets.h"
#include "reader/reader.h"

namespace kab::reader::term {

class TermFront {
 public:
  explicit TermFront(std::unique_ptr<NotifyingPlayer> player);
  virtual ~TermFront();
  TermFront(const TermFront&) = delete;
  TermFront& operator=(const TermFront&) = delete;

  // FormCreate with the novel of the command line; no settings file: the three switches ticked.
  void Start(const fs::path& program_directory, const std::optional<fs::path>& novel);
  // Runs one handler of the main window. An error that escapes it is reported like the core's
  // own; ApplicationClosing marks the program as ending. False once it is ending.
  template <typename Fn>
  bool RunHandler(Fn&& handler);
  // FormDestroy, as closing the main window does; the program ends afterwards.
  void Finish();
  // Hands every queued end of play to Player1Notify.
  void DeliverNotifications();

  // Called by the widgets.
  bool RunModalBox(TermAboutBox& box);
  virtual std::optional<fs::path> ChooseNovel() = 0;
  virtual void ShowError(BytesView text) = 0;
  void ProcessMessages();

  bool closing() const { return closing_; }
  // The box that is up, innermost first; null when none.
  const TermAboutBox* top_box() const { return boxes_.empty() ? nullptr : boxes_.back(); }

 protected:
  // The modal loop of one showing of box: true when closed with Ok. Throws ApplicationClosing
  // (after setting closing) when the reader quits.
  virtual bool RunModal(TermAboutBox& box) = 0;
  void MarkClosing() { closing_ = true; }
  // Reports an error that escaped a handler, in the locale's encoding.
  void ReportEscaped(const char* what);

  TermTextArea memo_;
  TermButtons buttons_;
  TermMenu menu_;
  TermMainWindow window_;
  TermDialogs dialogs_;
  TermGraphicWindow graphic_;
  TermPlatform platform_;
  platform::FileStorage storage_;
  // Before the player, so that it outlives the player's device thread.
  WakeupPipe wakeup_;
  std::unique_ptr<NotifyingPlayer> player_;
  Reader viewer_;

 private:
  std::vector<TermAboutBox*> boxes_;
  bool closing_ = false;
};

template <typename Fn>
bool TermFront::RunHandler(Fn&& handler) {
  if (closing_) return false;
  try {
    handler();
  } catch (const ApplicationClosing&) {
    closing_ = true;
  } catch (const std::exception& error) {
    ReportEscaped(error.what());
  }
  return !closing_;
}

}  // namespace kab::reader::term
