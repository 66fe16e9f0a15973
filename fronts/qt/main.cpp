// KAB: the reader in a window. "KAB [NOVEL]" reads; "KAB --screenshot FILE.png [--slot N] NOVEL"
// writes a picture of the first page and ends. A second copy started while one runs ends at once.
#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fronts/kit/command_line.h"
#include "fronts/kit/settings_file.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/front.h"
#include "fronts/qt/identity.h"
#include "fronts/qt/screenshot.h"
#include "fronts/qt/single_copy.h"
#include "fronts/qt/texts.h"
#include "sound/sdl_player.h"
#include "sound/silent_player.h"
#include "platform/system.h"

// Qt, fontconfig and the graphics stack keep caches until the process ends; under LeakSanitizer
// those are not the reader's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libQt6Widgets.so\n"
         "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n"
         "leak:libSDL2\nleak:libfluidsynth\nleak:libqoffscreen.so\nleak:libqxcb.so\n";
}

namespace {

constexpr const char* kUsage =
    "usage: KAB [--no-sound] [NOVEL]\n"
    "       KAB --screenshot FILE.png [--slot N] NOVEL\n";

int signal_pipe[2] = {-1, -1};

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

  // Before anything else: a second copy ends without a window and without touching any file.
  SingleCopyLock lock;
  if (!screenshot && lock.Acquire(LockDirectory(std::getenv("XDG_RUNTIME_DIR"))) ==
                         SingleCopyLock::Result::kHeldElsewhere)
    return 0;

  QApplication app(argc, argv);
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
    return RunScreenshot(request, program_directory);
  }

  std::unique_ptr<NotifyingPlayer> player;
  if (line.no_sound) {
    player = std::make_unique<SilentPlayer>();
  } else {
    std::unique_ptr<SdlPlayer> sdl = SdlPlayer::Create();
    if (sdl->IsSilent()) std::fprintf(stderr, "KAB: no sound: %s\n", sdl->DeviceError().c_str());
    player = std::move(sdl);
  }

  const kab::fs::path settings_file =
      SettingsFilePath(program_directory, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  const ReaderSettings settings = ReadSettings(settings_file);
  int code = 0;
  {
    QtFront front(std::move(player));
    front.RememberProgramAnswersIn(
        ConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")) / "programs.txt");
    CatchTerminationSignals(front);
    front.Start(program_directory, novel, settings);
    front.ShowMainWindow(settings);
    code = QApplication::exec();
    WriteSettings(settings_file, front.Finish());
  }
  return code;
}
