// front: what the batch mode and the interactive mode of kabplay share: the widgets, the media
// player, the front kit with the reader, the start (FormCreate) and the end (FormDestroy), the
// wakeups of the player's ends of play, and the stack of about boxes that are up.
// Trap: the core is not re-entrant. Ends of play are delivered only between commands, or from
// ProcessMessages while the core waits in its music pause, never from inside another handler; a
// mode whose reader quits inside a box only marks the program as ending and ends the box's loop,
// and the kit's closing guard leaves the operation that showed it unfinished.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fronts/kit/front_kit.h"
#include "fronts/term/input.h"
#include "fronts/term/widgets.h"
#include "platform/storage.h"
#include "reader/reader.h"
#include "sound/player.h"

namespace kab::reader::term {

class TermFront : public kit::FrontHost {
 public:
  explicit TermFront(std::unique_ptr<NotifyingPlayer> player);
  ~TermFront() override;
  TermFront(const TermFront&) = delete;
  TermFront& operator=(const TermFront&) = delete;

  // FormCreate with the novel of the command line; no settings file: the three switches ticked.
  void Start(const fs::path& program_directory, const std::optional<fs::path>& novel);
  // FormDestroy, as closing the main window does; the program ends afterwards. The final save's
  // write-error notice waits for "ok" like any other box, unless the reader has already quit from
  // inside a box; the end of input then ends it.
  void Finish() { kit_.Finish(); }

  // Called by the about boxes.
  bool RunModalBox(TermAboutBox& box);

  bool closing() const { return kit_.closing(); }
  // The box that is up, innermost first; null when none.
  const TermAboutBox* top_box() const { return boxes_.empty() ? nullptr : boxes_.back(); }

  // What the kit asks of the terminal; each mode chooses a novel and shows errors its own way.
  std::unique_ptr<AboutBox> CreateAboutBox() override { return std::make_unique<TermAboutBox>(*this); }
  void ProcessMessages() override;
  // A notice of the reader as its line on standard error, the file as the mode shows names.
  static std::string NoticeLine(const Notice& notice, const std::string& file);
  int ScreenWidth() const override { return 1024; }
  int ScreenHeight() const override { return 768; }

 protected:
  // The modal loop of one showing of box: true when closed with Ok. When the reader quits it calls
  // MarkClosing and returns.
  virtual bool RunModal(TermAboutBox& box) = 0;
  void MarkClosing() { kit_.MarkClosing(); }
  Reader& reader() { return kit_.reader(); }
  // A skip runs at once to the page where it stops; a novel whose read pages run in a circle stops
  // after so many pages, with a note, instead of hanging the reader.
  void RunSkip();

  TermTextArea memo_;
  TermButtons buttons_;
  TermMenu menu_;
  TermMainWindow window_;
  TermGraphicWindow graphic_;
  platform::FileStorage storage_;
  // Before the player, so that it outlives the player's device thread.
  WakeupPipe wakeup_;
  std::unique_ptr<NotifyingPlayer> player_;
  kit::FrontKit kit_;

 private:
  std::vector<TermAboutBox*> boxes_;
};

}  // namespace kab::reader::term
