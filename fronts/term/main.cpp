// kabplay: the reader on a terminal. "kabplay [--no-sound] NOVEL" reads interactively;
// "kabplay --batch [--no-sound] [--utf8] [NOVEL]" takes one command per line on standard input.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "sound/sdl_player.h"
#include "sound/silent_player.h"
#include "platform/system.h"
#include "fronts/term/batch.h"
#include "fronts/term/interactive.h"

namespace {

constexpr const char* kUsage =
    "usage: kabplay [--no-sound] [NOVEL]\n"
    "       kabplay --batch [--no-sound] [--utf8] [NOVEL]\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kab::reader;
  std::setlocale(LC_ALL, "");
  bool batch = false, no_sound = false, utf8 = false;
  std::optional<kab::fs::path> novel;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--batch") {
      batch = true;
    } else if (arg == "--no-sound") {
      no_sound = true;
    } else if (arg == "--utf8") {
      utf8 = true;
    } else if (arg == "--version") {
      std::printf("%s (KAB) %s\n", "kabplay", KAB_VERSION);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "kabplay: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (!novel) {
      // The reader's first command-line argument; an empty one names no novel.
      if (!arg.empty()) novel = kab::fs::path(arg);
    } else {
      std::fprintf(stderr, "kabplay: only one novel can be named\n%s", kUsage);
      return 2;
    }
  }
  if (utf8 && !batch) {
    std::fprintf(stderr, "kabplay: --utf8 is for --batch; the terminal always reads UTF-8\n");
    return 2;
  }

  std::unique_ptr<NotifyingPlayer> player;
  if (no_sound) {
    player = std::make_unique<SilentPlayer>();
  } else {
    std::unique_ptr<SdlPlayer> sdl = SdlPlayer::Create();
    if (!batch && sdl->IsSilent())
      std::fprintf(stderr, "kabplay: no sound: %s\n", sdl->DeviceError().c_str());
    player = std::move(sdl);
  }

  const kab::fs::path program_directory = kab::platform::ProgramDirectory(argv[0]);
  if (batch) {
    term::BatchOptions options;
    options.utf8 = utf8;
    options.novel = novel;
    options.program_directory = program_directory;
    return term::RunBatch(options, std::move(player));
  }
  return term::RunInteractive(program_directory, novel, std::move(player));
}
