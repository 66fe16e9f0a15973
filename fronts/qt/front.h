// front: the reader in Qt: the windows, the core's toolkit over them, the media player, the start
// (FormCreate and the settings), the end (FormDestroy and the settings to keep), the modal loops of
// the about box, and the delivery of the player's ends of play through Qt's event loop.
// Trap: the core is not re-entrant and Qt must never see an exception. Every core handler runs
// through RunHandler, which counts the depth; ends of play that arrive while a handler runs wait for
// it to finish (except in the music pause, which is waiting for them); closing the main window while
// a box is up closes the box, whose ShowModal then throws ApplicationClosing up to RunHandler, and the
// program leaves its event loop only once the handler has unwound.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTextBrowser>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/cp932.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/graphic_window.h"
#include "fronts/qt/main_window.h"
#include "fronts/kit/settings_file.h"
#include "platform/storage.h"
#include "sound/player.h"
#include "reader/reader.h"

namespace kab::reader::qt {

// The start of a window front once FormCreate has run: Memo1's font, the sound switches, and the
// place and outer size of the settings.
void ApplySettings(TForm1& form, Reader& reader, const ReaderSettings& settings);
// Shows the main window at the place and outer size of the settings.
void ShowAtSettings(TForm1& form, const ReaderSettings& settings);
// The primary screen's size; 1024 x 768 when there is none.
QSize ScreenSize();

class QtFront;

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QtFront& front) : front_(front) {}
  std::unique_ptr<AboutBox> CreateAboutBox() override;
  std::optional<fs::path> RunOpenDialog() override;
  void ReportError(BytesView text) override;

 private:
  QtFront& front_;
};

class QtPlatform : public Platform {
 public:
  explicit QtPlatform(QtFront& front) : front_(front) {}
  void ProcessMessages() override;
  uint32_t TickCount() override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) override;

 private:
  QtFront& front_;
};

class QtFront : public QObject {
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
  // FormDestroy: the core's, then what the settings keep of this run.
  ReaderSettings Finish();
  // What the settings would keep now: the window's place and outer size, Memo1's font, the ticks.
  ReaderSettings CurrentSettings() const;

  // Runs one core handler; see the trap above. Nothing runs once the program is ending.
  template <typename Fn>
  void RunHandler(Fn&& handler);
  // Closing the main window, Exit1 or a termination signal.
  void RequestClose();
  bool closing() const { return closing_; }

  TForm1& form() { return *form_; }
  TForm2& graphic() { return *graphic_; }
  Reader& viewer() { return *viewer_; }
  QTextBrowser* help_window() { return help_; }

  // The modal loop of one showing of an about box.
  bool RunModal(QtAboutBox& box);
  void ReportError(BytesView text);
  void ProcessMessages();
  // Hands every queued end of play to Player1Notify.
  void DeliverNotifications();

  // The handlers of the menu items that this front carries out itself.
  void Font1Click();
  void Index1Click();
  void About1Click();

  // Where the help is looked for: beside the program, then the installed data directory.
  static std::vector<QString> HelpFileCandidates();

 protected:
  bool event(QEvent* event) override;

 private:
  void ConnectHandlers();
  void FinishHandler();

  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm2> graphic_;
  QtDialogs dialogs_;
  QtPlatform platform_;
  platform::FileStorage storage_;
  std::unique_ptr<NotifyingPlayer> player_;
  std::unique_ptr<Reader> viewer_;
  QPointer<QTextBrowser> help_;
  int depth_ = 0;
  bool closing_ = false;
  bool notify_pending_ = false;
};

template <typename Fn>
void QtFront::RunHandler(Fn&& handler) {
  if (closing_) return;
  ++depth_;
  try {
    handler();
  } catch (const ApplicationClosing&) {
    closing_ = true;
  } catch (const std::exception& error) {
    ReportError(LocaleToCp932(error.what()));
  }
  --depth_;
  FinishHandler();
}

}  // namespace kab::reader::qt
