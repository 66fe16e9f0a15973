// kabplay: the reader on a terminal. "kabplay [--no-sound] NOVEL" reads interactively;
// "kabplay --batch [--no-sound] [--utf8] [NOVEL]" takes one command per line on standard input.
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sound/sdl_player.h"
#include "sound/silent_player.h"
#include "platform/system.h"
#include "fronts/kit/command_line.h"
#include "fronts/term/batch.h"
#include "fronts/term/interactive.h"

namespace {

constexpr const char* kUsage =
    "usage: kabplay [--no-sound] [NOVEL]\n"
    "       kabplay --batch [--no-sound] [--utf8] [--allow-programs] [NOVEL]\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kab::reader;
  std::setlocale(LC_ALL, "");
  bool batch = false, utf8 = false, allow_programs = false;
  // kit::Flag ties each option to one of the locals above, so batch, utf8 and allow_programs hold
  // the user's choice only once ReadCommandLine has run.
  kit::CommandLineRules rules{"kabplay", kUsage,
                              {kit::Flag("--batch", batch), kit::Flag("--utf8", utf8),
                               kit::Flag("--allow-programs", allow_programs)},
                              {},
                              KAB_VERSION};
  // An empty first argument names no novel, so the next one may; after a novel, none may follow.
  rules.further_argument = [](const std::string& argument,
                              std::optional<kab::fs::path>& novel) -> std::optional<std::string> {
    // Needs novel to hold a value already, empty or not. With the arguments "", a and b, a
    // replaces the empty name and b is then refused.
    if (!novel->empty()) return "only one novel can be named";
    novel = kab::fs::path(argument);
    return std::nullopt;
  };
  kit::CommandLine line;
  // A returned end means the run is over, so main leaves before line or the flags are used.
  if (std::optional<kit::CommandLineEnd> end = kit::ReadCommandLine(rules, argc, argv, line)) return kit::EndWith(*end);
  // Both option checks come before a player is made, so a wrong mix exits with 2 without reaching
  // SdlPlayer::Create.
  if (allow_programs && !batch) {
    std::fprintf(stderr, "kabplay: --allow-programs is for --batch; the terminal asks before each program\n");
    return 2;
  }
  if (utf8 && !batch) {
    std::fprintf(stderr, "kabplay: --utf8 is for --batch; the terminal always reads UTF-8\n");
    return 2;
  }
  const bool no_sound = line.no_sound;
  const std::optional<kab::fs::path>& novel = line.novel;

  std::unique_ptr<NotifyingPlayer> player;
  if (no_sound) {
    player = std::make_unique<SilentPlayer>();
  } else {
    // Held as an SdlPlayer until IsSilent and DeviceError have been asked, because the pointer is
    // then moved into the more general player. A silent one is still passed on, so reading goes on
    // without sound.
    std::unique_ptr<SdlPlayer> sdl = SdlPlayer::Create();
    if (!batch && sdl->IsSilent())
      std::fprintf(stderr, "kabplay: no sound: %s\n", sdl->DeviceError().c_str());
    player = std::move(sdl);
  }

  const kab::fs::path program_directory = kab::platform::ProgramDirectory(argv[0]);
  // Whichever front runs takes ownership of the player, and its result becomes the exit status.
  if (batch) {
    term::BatchOptions options;
    options.utf8 = utf8;
    options.novel = novel;
    options.program_directory = program_directory;
    options.allow_programs = allow_programs;
    return term::RunBatch(options, std::move(player));
  }
  return term::RunInteractive(program_directory, novel, std::move(player));
}
