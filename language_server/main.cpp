// kab-language-server: the compiler's errors and warnings, the route checker's findings and the
// navigation between blocks, for any editor with a Language Server Protocol client, over standard
// input and output.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "language_server/log.h"
#include "language_server/server.h"

namespace {

constexpr const char* kHelp =
    "Usage: kab-language-server [--stdio]\n"
    "Speaks the Language Server Protocol over standard input and output for novel sources: the\n"
    "compiler's errors and warnings as the author types, the route checker's findings on save,\n"
    "definitions, references, symbols, hovers, completion of block names, and rename of a block.\n"
    "Its log: $XDG_STATE_HOME/kab/kab-language-server.log (else ~/.local/state/kab/).\n"
    "The guide: share/doc/kab/authoring.md; the manual: man kab-language-server.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kab-language-server (KAB) %s\n", KAB_VERSION);
      return 0;
    }
    // Editors pass --stdio to servers that can speak over something else; this one cannot.
    if (std::strcmp(argv[i], "--stdio") != 0) {
      std::fprintf(stderr, "kab-language-server: unknown option '%s'\n%s", argv[i], kHelp);
      return 2;
    }
  }
  // An editor that goes away closes the pipe: the write fails instead of killing the server.
  std::signal(SIGPIPE, SIG_IGN);
  kab::lsp::Log log;
  kab::lsp::Server server(STDIN_FILENO, STDOUT_FILENO, log);
  const int code = server.Run();
  // A route search still running is not waited for: what it would find has no one to go to.
  if (server.searching()) std::_Exit(code);
  return code;
}
