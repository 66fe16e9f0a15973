// front: the reader in Qt: the windows, the front kit with the reader over them, the media player,
// the start (FormCreate and the settings), the end (FormDestroy and the settings to keep), the modal
// loops of the about box, and the player's ends of play posted through Qt's event loop.
// Trap: Qt must never see an exception, and the program may only leave its event loop once every
// handler has unwound. Closing the main window while a box is up closes the box; the kit's closing
// guard then throws ApplicationClosing out of its ShowModal up to the handler, and the event loop is
// left when the outermost handler has returned.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QFileDialog>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fronts/kit/front_kit.h"
#include "fronts/kit/settings_file.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/graphic_window.h"
#include "fronts/qt/history_window.h"
#include "fronts/qt/keys.h"
#include "fronts/qt/main_window.h"
#include "fronts/qt/voice.h"
#include "platform/storage.h"
#include "reader/reader.h"
#include "sound/player.h"

namespace kab::reader::qt {

// The start of a window front once FormCreate has run: Memo1's font, the sound switches, and the
// place and outer size of the settings.
void ApplySettings(TForm1& form, Reader& reader, const ReaderSettings& settings);
// Shows the main window at the place and outer size of the settings.
void ShowAtSettings(TForm1& form, const ReaderSettings& settings);
// The primary screen's size; 1024 x 768 when there is none.
QSize ScreenSize();
// The place and size of every screen, the primary one first; one of 1024 x 768 when there is none.
QList<QRect> ScreenRects();
// The settings' window place and outer size as the window is put on the screens (the primary one
// first). The size is cut to the primary screen: a kab.ini asking for a window of 30000 x 30000
// would otherwise cost gigabytes of backing store at every start, since the size is written back
// at the end. The place is kept, partly off the screen too, as the reader left it; the window is
// pulled back onto the primary screen only when no part of its title bar would be on any screen,
// where it could be neither seen nor dragged.
ReaderSettings PlacedOnScreens(ReaderSettings settings, const QList<QRect>& screens);

// Qt's own open dialog (not a desktop's) with every column readable: size, type and date as wide as
// their entries, the name the rest.
void LayOutOpenDialog(QFileDialog& dialog);

class QtFront : public QObject, public kit::FrontHost {
 public:
  explicit QtFront(std::unique_ptr<NotifyingPlayer> player);
  ~QtFront() override;
  QtFront(const QtFront&) = delete;
  QtFront& operator=(const QtFront&) = delete;

  // FormCreate with the program directory and the novel of the command line, then the settings
  // applied to the window, Memo1's font and the sound switches.
  void Start(const fs::path& program_directory, const std::optional<fs::path>& novel,
             const ReaderSettings& settings);
  // Shows the main window at the place and outer size of the settings.
  void ShowMainWindow(const ReaderSettings& settings) { ShowAtSettings(*form_, settings); }
  // Once the main window is on screen: the first box (the slot dialog, at 開く) made ahead with its
  // window on the X server, so that 開く waits only for its showing and painting.
  void PrepareFirstBox();
  // FormDestroy: the core's, then what the settings keep of this run. After an ordinary quit the
  // final save's write-error notice is modal and Finish returns once it is closed.
  ReaderSettings Finish();
  // What the settings would keep now: the window's place and outer size, Memo1's font, the ticks.
  ReaderSettings CurrentSettings() const;

  // What a second KAB handed over: the main window comes to the front and the novel, if any, opens
  // as the command line's would. While a box is up or a handler runs, the novel waits until the
  // reader is idle again; a later one replaces it. A name that is no file is told on standard error.
  void TakeHandedNovel(const std::optional<fs::path>& novel);

  // Closing the main window, Exit1 or a termination signal.
  void RequestClose();
  bool closing() const { return kit_.closing(); }

  TForm1& form() { return *form_; }
  TForm2& graphic() { return *graphic_; }
  Reader& reader() { return kit_.reader(); }
  QTextBrowser* help_window() { return help_; }
  HistoryWindow* history_window() { return history_; }

  // The modal loop of one showing of an about box.
  bool RunModal(QtAboutBox& box);

  // What the kit asks of the window.
  std::unique_ptr<AboutBox> CreateAboutBox() override;
  std::optional<fs::path> ChooseNovel() override;
  void ShowError(BytesView text) override;
  void ProcessMessages() override;
  int ScreenWidth() const override { return ScreenSize().width(); }
  int ScreenHeight() const override { return ScreenSize().height(); }
  void HandlersUnwound() override;
  // The question before a novel's program runs: a message box whose default does not run it.
  ProgramAnswer AskToRunProgram(const ProgramRequest& request) override;
  void RememberProgramAnswersIn(const fs::path& file) { kit_.RememberProgramAnswersIn(file); }

  // What a key of the main window's key map does; false when the key is not in the map. A key in
  // the map does nothing while a box or a dialog is up, while a page is being shown, or once the
  // reader is ending; it is swallowed then, so no widget acts on it either. While the music pause
  // waits, a key that chooses, turns the page or opens a novel goes to the reader, which keeps it
  // for the pause's end; the others wait for no page and act at once.
  bool KeyPressed(const QKeyEvent& event);
  // Enter, Space, and a click on the text of a page of "Next" alone: the button that ButtonToPress
  // names.
  void Advance();
  // Button n pressed for the reader: clicked, or during the music pause (Panel1 disabled) handed to
  // the reader to keep.
  void PressButton(int number);
  // Ctrl+Plus and Ctrl+Minus step Memo1's size along the font dialog's sizes; Ctrl+0 goes back to
  // the size of the settings, or of the font dialog's last Ok. Kept in kab.ini as the dialog's is.
  void ChangeTextSize(KeyCommand command);
  // F11: full screen and back; kab.ini keeps the window's place and size from before.
  void ToggleFullScreen();

  // The handlers of the menu items that this front carries out itself.
  void Font1Click();
  void Index1Click();
  void About1Click();
  // The history window, opened or brought up to date.
  void History1Click();

  // The reading aids of Reading1: the voice ("v") and the contrast option.
  void Voice1Click();
  void Contrast1Click();
  // The speech engine the voice makes when first turned on; the Qt one unless a test gives another.
  void SetSpeechEngineFactory(SpeechEngineFactory factory) { voice_ = Voice(std::move(factory)); }

  // Where the help is looked for: beside the program, then the installed data directory.
  static std::vector<QString> HelpFileCandidates();

  // Reading: the skip chosen in the menu (kOff for none), auto-advance, and the status words.
  void SetMenuSkip(SkipMode mode);
  void SetAutoAdvance(bool on);

 protected:
  bool event(QEvent* event) override;
  // Holding Ctrl, wherever the focus is: the application's key events pass here first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectHandlers();
  // A page is told to the screen reader and the voice once the handler showing it has returned:
  // the lines come one by one, and a picture or the music pause lets the event loop run between.
  void SchedulePageAnnouncement();
  void AnnouncePageNow();
  // The voice turned on as the settings ask, after the window is up: the engine is slow to make.
  void StartVoiceFromSettings();
  void ShowVoiceState();
  // What the voice does when its engine turns out unable to speak once it has started: the menu
  // item says so, and when the reader had just asked for it (tell), a notice too.
  void WatchVoice(bool tell);
  void TellVoiceMissing();
  // The skip in force (the menu's, or the one Ctrl holds) given to the reader, its timer started or
  // stopped, the menu's ticks and the status words brought up to date.
  void UpdateReading();
  void ShowStatus();
  void SkipTimeout();
  void AutoTimeout();
  void RefreshHistory();
  void OpenHandedNovelWhenIdle();
  void HideWindows();
  // Ends every modal loop that is up; the closing guard then throws out of the box's ShowModal.
  void RejectModalDialogs();

  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm2> graphic_;
  platform::FileStorage storage_;
  std::unique_ptr<NotifyingPlayer> player_;
  kit::FrontKit kit_;
  QPointer<QTextBrowser> help_;
  QPointer<HistoryWindow> history_;
  QPointer<TAboutBox> spare_box_;  // PrepareFirstBox's, until a box is asked for
  Voice voice_{CreateQtSpeechEngine};
  bool voice_wanted_ = false;  // [READING] VOICE: the reader's wish, kept when no engine is found
  SpokenPage spoken_;          // the page last given to the voice, said again when it is turned on
  bool announcement_pending_ = false;
  // Whether the front can act on a key or a click now: no handler running, no modal dialog up.
  bool Idle() const;
  // Whether the music pause waits, with no box up and the reader not ending: a press goes to the
  // reader then, which keeps it.
  bool InMusicPause() const;
  bool quitting_ = false;   // the reader quit with no handler running
  int base_text_size_ = 12; // Ctrl+0's point size
  QRect normal_frame_;      // the outer place and size before full screen
  // The window manager's frame round the main window, as last seen while the window was framed:
  // at the end of the run the frame may be gone from the window already (the manager lets go of a
  // window that closes), and the settings keep the outer place and size.
  QMargins frame_margins_;
  bool finishing_ = false;  // FormDestroy has begun

  // A skip passes one page per turn of the event loop, so the window paints, and Ctrl's release or
  // the menu reaches it, between pages; a skip that stops waits on the timer's next turn for a page
  // that it may pass.
  QTimer skip_timer_;
  QTimer auto_timer_;
  QElapsedTimer auto_clock_;
  std::optional<fs::path> handed_;  // a handed novel not opened yet
  bool handed_waiting_ = false;     // a look at handed_ is due
};

}  // namespace kab::reader::qt
