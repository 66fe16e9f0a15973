// kabpublish: "kabpublish [--reader DIR] [--soundfont FILE] NOVEL.kab OUT" writes the novel as a
// static web site in OUT (new or empty) and OUT.zip beside it; exit code 0 when written, 1 when
// it could not be, 2 for usage. Warnings (media that are not there) go to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "publish/publish.h"

namespace {

using namespace kab;

constexpr const char* kUsage =
    "usage: kabpublish [--reader DIR] [--soundfont FILE] NOVEL.kab OUT\n"
    "Writes NOVEL as a web site in the directory OUT (new or empty) and the same site as OUT.zip:\n"
    "the web reader, the novel and its media, an index page that opens it, and an app manifest.\n"
    "--reader DIR     the built web reader (default: the one installed with this program)\n"
    "--soundfont FILE the soundfont for a novel with MIDI (default: the reader's, else the system's)\n";

fs::path ProgramDirectory(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0, error);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText("kabpublish").c_str(), stdout);
    return 0;
  }
  publish::Options options;
  std::optional<fs::path> reader, novel, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--reader" || arg == "--soundfont") && i + 1 < argc) {
      (arg == "--reader" ? reader : options.soundfont) = fs::path(argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      novel.reset();
      break;
    } else if (!novel) {
      novel = fs::path(arg);
    } else if (!out) {
      out = fs::path(arg);
    } else {
      novel.reset();
      break;
    }
  }
  if (!novel || !out) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  options.novel = *novel;
  options.out = *out;
  if (!reader) reader = publish::FindReader(ProgramDirectory(argv[0]));
  if (!reader) {
    std::fputs("kabpublish: no web reader installed with this program (build it with scripts/build-web.sh, "
               "or give --reader DIR)\n", stderr);
    return 1;
  }
  options.reader = *reader;
  try {
    const publish::Result result = publish::Publish(options);
    for (const std::string& warning : result.warnings) std::fprintf(stderr, "kabpublish: warning: %s\n", warning.c_str());
    std::printf("kabpublish: 「%s」: %zu files in %s, and %s%s\n", result.title.c_str(), result.files.size(),
                options.out.c_str(), result.zip.c_str(), result.soundfont ? " (with the soundfont for its MIDI)" : "");
  } catch (const publish::Error& e) {
    std::fprintf(stderr, "kabpublish: %s\n", e.what());
    return 1;
  }
  return 0;
}
