// KAB: the reader in a window. "KAB [NOVEL]" reads; "KAB --screenshot FILE.png [--slot N] NOVEL"
// writes a picture of the first page and ends. A second copy started while one runs hands its novel
// to that one, which comes to the front and opens it, and ends.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <langinfo.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fronts/kit/command_line.h"
#include "fronts/kit/settings_file.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/hand_off.h"
#include "fronts/qt/front.h"
#include "fronts/qt/identity.h"
#include "fronts/qt/screenshot.h"
#include "fronts/qt/single_copy.h"
#include "fronts/qt/texts.h"
#include "sound/module_player.h"
#include "sound/silent_player.h"
#include "platform/process_clock.h"
#include "platform/system.h"

// Qt, fontconfig and the graphics stack keep caches until the process ends; under LeakSanitizer
// those are not the reader's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libQt6Widgets.so\n"
         "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n"
         "leak:libSDL2\nleak:libfluidsynth\nleak:libqoffscreen.so\nleak:libqxcb.so\n";
}

namespace {

bool IsUtf8Codeset(const char* codeset) {
  return codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
}

constexpr const char* kUsage =
    "usage: KAB [--no-sound] [NOVEL]\n"
    "       KAB --screenshot FILE.png [--slot N] NOVEL\n";

int signal_pipe[2] = {-1, -1};

// When what waits for the window's first paint runs without it.
constexpr int kAfterWindowLatestMs = 1000;

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the main window the ordinary way, so the open novel is saved.
void CatchTerminationSignals(kab::reader::qt::QtFront& front) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &front);
  QObject::connect(notifier, &QSocketNotifier::activated, &front, [&front] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signal_pipe[0], &byte, 1);
    front.RequestClose();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// With no session bus named and none at $XDG_RUNTIME_DIR/bus, libdbus runs "dbus-launch
// --autolaunch" for each of Qt's first looks at the bus (the theme, accessibility): two programs
// started and failed before the window shows, tens of milliseconds under a bare X server. An
// address where nothing listens makes those looks fail at once, and Qt does not look again. Taken
// back once the window is on screen, so the novel's programs get the environment KAB was given.
bool HideAbsentSessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string bus = std::string(runtime != nullptr && *runtime == '/' ? runtime : "/nonexistent") + "/bus";
  struct stat info {};
  if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return false;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
  return true;
}

// The first paints of the main window's page, of a dialog, and of the page after that dialog, seen
// on their way to the widgets. Once the window is on screen, after_window runs from the event loop,
// so what it does is not in the reader's wait; without a paint (a window manager that maps the
// window iconified), it runs after kAfterWindowLatestMs all the same. With KAB_TIMING set, each
// paint is told on standard error with the milliseconds since the process started (the kernel's
// start, so exec, the dynamic loader and Qt's start are in it; see MillisecondsSinceProcessStart):
// what kab-bench-window reads; so is the end of the sound device's opening, which loads the sound
// module.
class FirstPaints : public QObject {
 public:
  FirstPaints(QWidget* page, std::function<void()> after_window)
      : page_(page), after_window_(std::move(after_window)), timing_(std::getenv("KAB_TIMING") != nullptr) {
    qApp->installEventFilter(this);
    QTimer::singleShot(kAfterWindowLatestMs, this, [this] { AfterWindow(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!window_seen_ && widget == page_) {
      window_seen_ = true;
      Tell("window");
      QTimer::singleShot(0, this, [this] { AfterWindow(); });
    } else if (window_seen_ && !dialog_seen_ && qobject_cast<QDialog*>(widget->window()) != nullptr) {
      dialog_seen_ = true;
      dialog_ = widget->window();
      Tell("dialog");
    } else if (dialog_seen_ && widget == page_ && (!dialog_ || !dialog_->isVisible())) {
      qApp->removeEventFilter(this);
      Tell("page after the dialog");
    }
    return false;
  }

 public:
  // "KAB: WHAT at N ms".
  void TellDone(const char* what) {
    if (timing_) std::fprintf(stderr, "KAB: %s at %.1f ms\n", what, kab::platform::MillisecondsSinceProcessStart());
  }

 private:
  void AfterWindow() {
    if (std::exchange(after_window_done_, true)) return;
    after_window_();
  }

  void Tell(const char* what) {
    if (timing_)
      std::fprintf(stderr, "KAB: first paint of the %s at %.1f ms\n", what, kab::platform::MillisecondsSinceProcessStart());
  }

  QWidget* page_;
  std::function<void()> after_window_;
  bool timing_;
  bool window_seen_ = false;
  bool after_window_done_ = false;
  bool dialog_seen_ = false;
  QPointer<QWidget> dialog_;  // null once deleted
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kab::reader;
  using namespace kab::reader::qt;
  std::setlocale(LC_ALL, "");
  std::optional<std::string> screenshot;
  std::optional<int> slot;
  const kit::CommandLineRules rules{
      "KAB", kUsage,
      {{"--screenshot", true, [&](const std::string& file) -> std::optional<std::string> {
          screenshot = file;
          return std::nullopt;
        }},
       {"--slot", true, [&](const std::string& value) -> std::optional<std::string> {
          if (value.size() != 1 || value[0] < '1' || value[0] > '4') return "--slot takes 1, 2, 3 or 4";
          slot = value[0] - '0';
          return std::nullopt;
        }}},
      {},
      KAB_VERSION};
  kit::CommandLine line;
  if (std::optional<kit::CommandLineEnd> end = kit::ReadCommandLine(rules, argc, argv, line)) return kit::EndWith(*end);
  if (slot && !screenshot) return kit::EndWith(kit::RefuseCommandLine(rules, "--slot is for --screenshot"));
  const std::optional<kab::fs::path>& novel = line.novel;
  if (screenshot && (!novel || novel->empty()))
    return kit::EndWith(kit::RefuseCommandLine(rules, "--screenshot needs a novel"));

  // Before anything else: a second copy hands its novel to the first and ends, without a window and
  // without touching any file; it does not wait long for a first copy that is stuck.
  SingleCopyLock lock;
  const kab::fs::path lock_directory = LockDirectory(std::getenv("XDG_RUNTIME_DIR"));
  const SingleCopyLock::Result locked =
      screenshot ? SingleCopyLock::Result::kUnavailable : lock.Acquire(lock_directory);
  if (locked == SingleCopyLock::Result::kHeldElsewhere) {
    std::error_code error;
    const std::string handed = novel && !novel->empty() ? kab::fs::absolute(*novel, error).string() : std::string();
    const std::string failure = HandOver(HandOffSocketPath(lock_directory), handed);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "KAB: another KAB runs, but the hand-off to it failed: %s\n", failure.c_str());
    return 1;
  }

  const bool hidden_bus = HideAbsentSessionBus();
  QApplication app(argc, argv);
  // Qt's own text is UTF-8 whatever the locale, while a window's title reaches WM_NAME through the
  // C library's reading of the locale's character set: under one that is not UTF-8 (C, POSIX, or
  // a Japanese locale that is not installed) every Japanese title would be labelled Latin-1 there
  // and shown garbled. The character type is UTF-8 then, the rest keeps the locale; after Qt's
  // start, which sets the locale from the environment again.
  if (!IsUtf8Codeset(nl_langinfo(CODESET))) std::setlocale(LC_CTYPE, "C.UTF-8");
  SetApplicationIdentity();
  QApplication::setQuitOnLastWindowClosed(false);
  InstallFontSubstitutes();
  InstallStockTranslations(QLocale::system());
  const kab::fs::path program_directory = kab::platform::ProgramDirectory(argv[0]);

  if (screenshot) {
    ScreenshotRequest request;
    request.output = *screenshot;
    request.novel = *novel;
    request.slot = slot.value_or(1);
    SetApplicationIcon();
    return RunScreenshot(request, program_directory);
  }

  // The sound module is loaded and the device opened once the window is on screen, or at a first
  // page's sound before that: from the program's own directory (a build tree), else the installed
  // library directory beside it.
  std::unique_ptr<NotifyingPlayer> player;
  DevicePlayer* device_player = nullptr;
  if (line.no_sound) {
    player = std::make_unique<SilentPlayer>();
  } else {
    const kab::fs::path own = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    auto module = std::make_unique<ModulePlayer>(std::vector<kab::fs::path>{
        own / kSoundModuleFile, (own / KAB_SOUND_MODULE_DIR / kSoundModuleFile).lexically_normal()});
    module->OnDeviceFailure(
        [](const std::string& error) { std::fprintf(stderr, "KAB: no sound: %s\n", error.c_str()); });
    device_player = module.get();
    player = std::move(module);
  }

  const kab::fs::path settings_file =
      SettingsFilePath(program_directory, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  const ReaderSettings settings = ReadSettings(settings_file);
  int code = 0;
  {
    QtFront front(std::move(player));
    // Without a sound device an effect never ends by itself, so it must not hold auto-advance.
    if (line.no_sound) front.reader().SetSoundHoldsAutoAdvance(false);
    front.RememberProgramAnswersIn(
        ConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")) / "programs.txt");
    CatchTerminationSignals(front);
    HandOffServer hand_off([&front](const std::optional<kab::fs::path>& handed) { front.TakeHandedNovel(handed); });
    FirstPaints* watch = nullptr;
    // Once the window is on screen: its icon; what the slot dialog's first showing needs (the group
    // box's picture, the box itself); the hand-off's socket, so that a novel handed over finds the
    // reader running (a second copy waits for the socket meanwhile); the sound.
    FirstPaints paints(front.form().Memo1()->viewport(), [&] {
      SetApplicationIcon();
      PreloadGroupBoxFrame();
      front.PrepareFirstBox();
      if (locked == SingleCopyLock::Result::kAcquired) {
        const std::string failure = hand_off.Listen(HandOffSocketPath(lock_directory));
        if (!failure.empty()) std::fprintf(stderr, "KAB: a second KAB cannot hand its novel here: %s\n", failure.c_str());
      }
      if (hidden_bus) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      if (device_player != nullptr)
        watch->TellDone(device_player->OpenDevice() ? "sound device opened" : "sound device failed");
    });
    watch = &paints;
    front.Start(program_directory, novel, settings);
    front.ShowMainWindow(settings);
    code = QApplication::exec();
    hand_off.Close();
    WriteSettings(settings_file, front.Finish());
  }
  return code;
}
