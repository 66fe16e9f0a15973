// KABCHECK (alias kabcheck): "kabcheck [options] NOVEL" reads a compiled novel (NOVEL.kab and
// NOVEL.kaj), or compiles a source first with KABMAKER's code in a scratch directory, searches it
// and prints the report; the exit code is 0 when every ending is reachable and nothing else was
// found, 1 when something was, 2 for usage and file errors.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/graph.h"
#include "checker/novel_map.h"
#include "checker/random_play.h"
#include "checker/report.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "console/settings.h"
#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "reader/record_files.h"

namespace {

using namespace kab;
using namespace kab::checker;

constexpr int kExitFound = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: kabcheck [--json] [--routes DIR] [--graph FILE.dot|FILE.svg] [--random N [--seed S]]\n"
    "                [--max-states N] [--max-seconds S] [--threads N] NOVEL\n"
    "NOVEL is a compiled novel (NOVEL.kab with NOVEL.kaj) or a novel source, compiled first.\n"
    "--random takes 1 to 1000000 routes and stops, like the search, at --max-seconds (default 60).\n";

// The optional fields and a zero random_routes mean "not asked for"; ParseOptions turns away a
// count below 1, so zero can only be the default.
struct Options {
  bool json = false;
  std::optional<fs::path> routes;
  std::optional<fs::path> graph;
  int random_routes = 0;
  uint64_t seed = 1;
  SearchLimits limits;
  std::optional<fs::path> novel;
};

// A file that cannot be read or a novel that cannot be checked: the text for standard error.
struct LoadError {
  std::string text;
};

// from_chars must use up the whole text, so "12x", "" and " 5" all fail, as does a number too
// large for T or a minus sign when T is unsigned. On failure the caller gives up, so a half-read
// value is not used.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--routes" && (v = value())) {
      options.routes = fs::path(*v);
    } else if (arg == "--graph" && (v = value())) {
      options.graph = fs::path(*v);
    } else if (arg == "--random" && (v = value())) {
      if (!ParseNumber(*v, options.random_routes) || options.random_routes < 1 ||
          options.random_routes > kMaxRandomRoutes)
        return std::nullopt;
    } else if (arg == "--seed" && (v = value())) {
      if (!ParseNumber(*v, options.seed)) return std::nullopt;
    } else if (arg == "--max-states" && (v = value())) {
      if (!ParseNumber(*v, options.limits.max_states) || options.limits.max_states < 1) return std::nullopt;
    } else if (arg == "--max-seconds" && (v = value())) {
      char* end = nullptr;
      options.limits.max_seconds = std::strtod(v->c_str(), &end);
      if (v->empty() || *end != '\0' || !(options.limits.max_seconds > 0)) return std::nullopt;
    } else if (arg == "--threads" && (v = value())) {
      if (!ParseNumber(*v, options.limits.threads) || options.limits.threads < 1) return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;
    } else if (!options.novel) {
      options.novel = fs::path(arg);
    } else {
      return std::nullopt;
    }
  }
  if (!options.novel) return std::nullopt;
  return options;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 name pass through
// untouched.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The story as the reader loads it (its index cut to the reader's kReaderIndexCapacity entries),
// and the whole index, which the layout check needs: a novel of 6,800 blocks with a password has
// its KABPASS entry past the capacity.
struct LoadedNovel {
  engine::Story story;
  BlockIndex whole_index;
};

LoadedNovel LoadCompiled(const fs::path& stem) {
  std::optional<fs::path> kab = platform::FindWithExtension(stem, ".kab", ".KAB");
  std::optional<fs::path> kaj = platform::FindWithExtension(stem, ".kaj", ".KAJ");
  if (!kab || !kaj) throw LoadError{"kabcheck: no compiled novel " + stem.string() + ".kab with its .kaj"};
  LoadedNovel loaded;
  engine::Story& story = loaded.story;
  try {
    const Bytes index_file = ReadWholeFile(*kaj, kMaxIndexFileSize);
    loaded.whole_index = ParseBlockIndex(index_file, index_file.size() / kIndexEntrySize + 1);
    story.index = ParseBlockIndex(index_file, kReaderIndexCapacity);
    engine::AttachRecords(story, ReadWholeFile(*kab, kMaxRecordFileSize));
  } catch (const IoError& e) {
    throw LoadError{"kabcheck: cannot read " + e.path().string() + ": " + std::strerror(e.error_number())};
  } catch (const FormatError& e) {
    throw LoadError{"kabcheck: the novel is damaged: " + Cp932ToUtf8(DamageText(e.damage()))};
  }
  std::error_code error;
  fs::path directory = fs::absolute(stem, error).parent_path();
  story.path_marker_text = directory.string() + "/";
  if (story.index.empty()) throw LoadError{"kabcheck: the novel has no blocks"};
  return loaded;
}

// A scratch directory that removes itself.
class ScratchDirectory {
 public:
  // mkdtemp replaces the X's in place, so pattern must be a writable string, and it holds the real
  // name only after the call. If this throws, the destructor does not run, and there is no
  // directory to remove.
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "kabcheck-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw LoadError{"kabcheck: cannot make a scratch directory"};
    path_ = pattern;
  }
  // The error_code form keeps a failed removal from throwing out of a destructor, which would end
  // the program, often while a LoadError is already on its way.
  ~ScratchDirectory() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  // A copy would remove the directory while the other object still used it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A source is compiled by KABMAKER's code beside a copy of itself, so that its outputs (and the
// title taken from the file name) are what KABMAKER would write, without touching the author's files.
LoadedNovel CompileAndLoad(const fs::path& source) {
  ScratchDirectory scratch;
  const fs::path copy = scratch.path() / source.filename();
  std::error_code error;
  if (!fs::copy_file(source, copy, error))
    throw LoadError{"kabcheck: cannot read " + source.string() + ": " + error.message()};
  Console compiler_output(-1, ConsoleEncoding::kSjis);
  if (RunKabmaker({copy.string()}, compiler_output) != 0) {
    // The compiler's report as KABMAKER prints it, so that the author sees why.
    const ConsoleChoice choice = ChooseStdoutEncoding();
    Console console(STDOUT_FILENO, choice.encoding, -1, choice.terminal);
    console.WriteLines(compiler_output.captured());
    throw LoadError{"kabcheck: " + source.string() + " does not compile"};
  }
  LoadedNovel loaded = LoadCompiled(scratch.path() / std::string(StemOf(source.filename().string())));
  // Compiled in a scratch directory, read as if beside its source: the novel's media are there.
  std::error_code ignored;
  loaded.story.path_marker_text = fs::absolute(source, ignored).parent_path().string() + "/";
  return loaded;
}

LoadedNovel LoadNovel(const fs::path& novel) {
  const std::string extension = Lower(novel.extension().string());
  if (extension == ".kab" || extension == ".kaj") {
    fs::path stem = novel;
    return LoadCompiled(stem.replace_extension());
  }
  std::error_code error;
  if (fs::is_regular_file(novel, error)) return CompileAndLoad(novel);
  return LoadCompiled(novel);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  OutputFile file(path, OutputFile::Create::kReplace);
  file.Write(bytes);
  file.Close();
}

// A picture of a graph is read back whole before it is put in place.
constexpr uint64_t kMaxSvgSize = uint64_t(2) << 30;

// dot -Tsvg, with the DOT text and the picture in a scratch directory; the picture is then put in
// place as every other output is (a temporary beside svg, renamed over it), so that a symbolic link
// at svg is replaced, never written through. False when dot cannot be run or fails.
bool RenderSvg(const std::string& dot, const fs::path& svg) {
  ScratchDirectory scratch;
  const fs::path input = scratch.path() / "graph.dot";
  const fs::path output = scratch.path() / "graph.svg";
  WriteFile(input, dot);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const std::string out = "-o" + output.string();
    execlp("dot", "dot", "-Tsvg", out.c_str(), input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  WriteFile(svg, ReadWholeFile(output, kMaxSvgSize));
  return true;
}

int Run(const Options& options) {
  const LoadedNovel loaded = LoadNovel(*options.novel);
  const engine::Story& story = loaded.story;
  NovelMap map;
  try {
    map = MapNovel(story, &loaded.whole_index);
  } catch (const FormatError& e) {
    throw LoadError{"kabcheck: the novel is damaged: " + Cp932ToUtf8(DamageText(e.damage()))};
  }
  // The fresh slot is made from the variable section as the reader makes it, and fails as the
  // reader's opening does for a section whose texts break the slot's lines.
  const Exploration exploration = [&] {
    try {
      return Explore(story, map, options.limits);
    } catch (const FormatError& e) {
      throw LoadError{"kabcheck: the novel is damaged: " + Cp932ToUtf8(DamageText(e.damage()))};
    }
  }();
  const Findings findings = Analyse(exploration, map);
  std::optional<RandomPlay> random;
  if (options.random_routes > 0)
    random = PlayRandomRoutes(story, map, options.random_routes, options.seed, options.limits.max_seconds);
  // The records a reader would not carry out as meant, found by the reader's own lookup.
  std::vector<CommandPlace> missing_media, wrong_case_words;
  platform::FileStorage storage;
  storage.KeepListings(true);
  for (const CommandPlace& command : map.commands) {
    const BytesView record = command.record;
    if (IsFileCommand(record)) {
      const Bytes name = engine::ExpandedFileName(record.substr(5), story.path_marker_text);
      if (name.find('%') == Bytes::npos && !reader::MediaFileIsThere(storage, story.path_marker_text, name))
        missing_media.push_back(command);
      continue;
    }
    const Bytes word = UpperCase(record.substr(1, 4));
    if (std::any_of(kCommandWords.begin(), kCommandWords.end(), [&](const CommandWord& c) { return c.word == word; }))
      wrong_case_words.push_back(command);
  }
  const CheckReport report{story, map, exploration, findings, random ? &*random : nullptr, &missing_media,
                           &wrong_case_words};

  try {
    if (options.routes) {
      fs::create_directories(*options.routes);
      for (const RouteFile& file : RouteFiles(report)) WriteFile(*options.routes / file.name, file.text);
    }
    if (options.graph) {
      const std::string dot = FormatDot(story, map, exploration, findings);
      if (Lower(options.graph->extension().string()) == ".svg") {
        if (!RenderSvg(dot, *options.graph))
          throw LoadError{"kabcheck: Graphviz's dot could not write " + options.graph->string() +
                          " (is the graphviz package installed?)"};
      } else {
        WriteFile(*options.graph, dot);
      }
    }
  } catch (const IoError& e) {
    throw LoadError{"kabcheck: cannot write " + e.path().string() + ": " + std::strerror(e.error_number())};
  } catch (const fs::filesystem_error& e) {
    throw LoadError{std::string("kabcheck: ") + e.what()};
  }

  if (options.json) {
    const std::string json = FormatJson(report);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fflush(stdout);
  } else {
    ConsoleChoice choice = ChooseStdoutEncoding();
    Console console(STDOUT_FILENO, choice.encoding, -1, choice.terminal);
    for (const Bytes& line : FormatReport(report)) console.WriteLine(line);
  }
  return findings.FoundSomething() ? kExitFound : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText("KABCHECK").c_str(), stdout);
    return 0;
  }
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (ChooseStdoutEncoding().setting_invalid) {
    Console console(STDERR_FILENO, ConsoleEncoding::kSjis);
    console.WriteLine(InvalidConsoleEncodingMessage());
    return kExitUsage;
  }
  try {
    return Run(*options);
  } catch (const LoadError& e) {
    // The message names paths, which may hold anything: a terminal sees them escaped.
    const std::string text = ::isatty(STDERR_FILENO) == 1 ? EscapeControlsUtf8(e.text) : e.text;
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitUsage;
  }
}
