// Every command of README.md and docs/authoring.md, run as the docs show it: each `sh` block is a
// script, run in order in a scratch directory that holds build/bin (the built programs) and
// scripts/ and examples/ (as in the sources), with the built programs first on PATH, and must end with exit code 0. A command that
// cannot run here (it builds, installs, opens a window, or runs for minutes) is named below with
// the test or CI step that runs it, and is passed over; a name no document uses any more fails.
// A command that runs a benchmark this tree left out (-DKAB_BUILD_BENCH=OFF) is passed over too,
// and the test ends skipped, naming the programs.
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Command line, as written in a document, -> where it is run instead.
const std::map<std::string, std::string> kRunElsewhere = {
    {"scripts/run.sh", ".ci/run runs the main job"},
    {"scripts/test.sh", ".ci/run runs the test command"},
    {"scripts/package-check.sh build                # the .deb: built, installed into a fresh root, run",
     ".ci/run runs the package check on the main job's tree"},
    {"cmake --install build --prefix /usr/local     # or DESTDIR=/tmp/stage cmake --install build",
     "install_test installs the test tree with DESTDIR"},
    {"scripts/build.sh build -DCMAKE_BUILD_TYPE=Release", "scripts/run.sh builds that tree in .ci/run"},
    {"build/bin/KAB build/sample/sample.kab", "qt_e2e_test reads the sample in KAB on a virtual display"},
    {"KAB first/first.kab", "qt_e2e_test reads the sample in KAB on a virtual display"},
    {"scripts/fuzz.sh 600              # every libFuzzer target for 600 s, merged into fuzz/corpus/",
     ".ci/run runs every target for 30 s (scripts/fuzz.sh --no-build 30)"},
    {"scripts/fuzz.sh --replay         # the committed corpus and tests/fixtures/fuzz/ once", ".ci/run"},
    {"scripts/fault-report.sh          # saves under injected faults and kills (strace), in full",
     "by hand: about ten minutes; save_faults_test runs its short form"},
    {"scripts/reliability-report.sh    # damaged-file sweep, fuzz figures and fault figures together",
     "by hand: a Release build and the fault report"},
    {"build/bin/kab-bench-window [N [OLD_KAB...]]  # the real window on Xvfb: to the window, 開く to",
     "by hand: a virtual display and xdotool; qt_e2e_test drives the same window"},
    {"build/bin/kab-bench-check [N]    # kabcheck: precision and recall on planted faults; time, states/s",
     "by hand: seconds to minutes on the lattice novels; checker_test runs the checker"},
    {"node bench/web_bench.mjs [build-dir]  # the web reader (after scripts/build-web.sh): gzipped sizes",
     "by hand after scripts/build-web.sh; tests/web runs the web reader"},
    {"scripts/serve-web.sh [port]       # builds build/web and serves it on 127.0.0.1 (default 8080)",
     "by hand: it serves until stopped; scripts/test-web.sh builds the same tree"},
    {"scripts/build-web.sh [build-dir]  # only builds: BUILD/web (default build/web)",
     "scripts/test-web.sh builds it in scripts/test.sh"},
    {"scripts/test-web.sh [build-dir]   # builds it and runs the browser tests (tests/web)",
     "scripts/test.sh runs it"},
    {"build/bin/kabpublish build/sample/sample.kab site   # the site in site/, and site.zip",
     "tests/web/publish.test.mjs publishes the sample with the web reader that scripts/test-web.sh builds"},
    {"python3 -m http.server --directory site 8000         # try it: http://127.0.0.1:8000/",
     "by hand: it serves until stopped; tests/web/publish.test.mjs serves a published site the same way"},
    {"scripts/build-vscode.sh [out-dir]  # writes OUT/kab-novel-VERSION.vsix (default build/)",
     "vscode_extension_test packs the .vsix into the test tree"},
};

// The programs of bench/ that this tree did not build, from its configuration.
std::set<std::string> LeftOut() {
  std::set<std::string> names;
  std::istringstream in(KAB_LEFT_OUT);
  for (std::string name; in >> name;) names.insert(name);
  return names;
}

// The left-out program a command line runs, or "".
std::string LeftOutProgramOf(const std::string& line) {
  static const std::set<std::string> left_out = LeftOut();
  static const std::regex program(R"((^|[ =;|&(])build/bin/([^ ;|&)]+))");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), program); it != std::sregex_iterator(); ++it)
    if (left_out.contains((*it)[2].str())) return (*it)[2].str();
  return "";
}

// Becomes one bash script: variables and directory changes last from line to line within a block
// but not into the next one.
struct Block {
  int line = 0;  // of the opening fence
  std::vector<std::string> lines;
};

std::vector<Block> ShellBlocks(const std::string& text, std::vector<std::string>& unfenced) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  bool in_block = false, in_sh = false;
  for (int number = 1; std::getline(in, line); ++number) {
    // Only a fence at the very start of a line counts, and each one toggles the state, whatever
    // language it names.
    if (line.rfind("```", 0) == 0) {
      if (!in_block) {
        // The match is exact: "```shell", or "```sh" with a trailing blank, opens a block whose
        // lines are not collected.
        in_sh = line == "```sh";
        if (in_sh) blocks.push_back({number, {}});
      }
      in_block = !in_block;
      continue;
    }
    if (in_block && in_sh) {
      blocks.back().lines.push_back(line);
    } else if (!in_block && line.rfind("    ", 0) == 0) {
      // An indented command would escape this test: commands stand in `sh` blocks only.
      const std::string body = line.substr(line.find_first_not_of(' '));
      // The blank after "cmake" and "KAB" keeps longer words that merely begin that way from
      // matching.
      for (const char* start : {"build/bin/", "scripts/", "cmake ", "KABMAKER", "KABREV", "kabplay", "KAB "})
        if (body.rfind(start, 0) == 0) unfenced.push_back(std::to_string(number) + ": " + line);
    }
  }
  return blocks;
}

void RunDocument(const std::string& name, std::set<std::string>& passed_over, std::set<std::string>& not_built) {
  const std::string text = kabtest::ReadFile(kabtest::SourceDir() / name);
  std::vector<std::string> unfenced;
  const std::vector<Block> blocks = ShellBlocks(text, unfenced);
  EXPECT_EQ(unfenced, std::vector<std::string>{}) << name << ": put commands into ```sh blocks";
  EXPECT_FALSE(blocks.empty());

  kabtest::TempDir dir;
  fs::create_directories(dir / "build");
  const fs::path bin = kabtest::Program("KABMAKER").parent_path();
  fs::create_directory_symlink(bin, dir / "build" / "bin");
  fs::create_directory_symlink(kabtest::SourceDir() / "scripts", dir / "scripts");
  fs::create_directory_symlink(kabtest::SourceDir() / "examples", dir / "examples");
  for (const char* sub : {"run", "config", "data", "prog", "home"}) fs::create_directories(dir / sub);
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  kabtest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                 {"LC_ALL", "C.UTF-8"},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"XDG_RUNTIME_DIR", (dir / "run").string()},
                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                 {"XDG_DATA_HOME", (dir / "data").string()},
                 {"KAB_PROGRAM_DIR", (dir / "prog").string()},
                 {"HOME", (dir / "home").string()},
                 {"KAB_CONSOLE_ENCODING", std::nullopt},
                 {"KAB_SOURCE_ENCODING", std::nullopt},
                 {"KAB_DIAGNOSTICS", std::nullopt},
                 {"KAB_DEFAULT_KEY", std::nullopt},
                 {"KAB_UNLOCK_CODE", std::nullopt}};
  for (const Block& block : blocks) {
    std::string script = "set -euo pipefail\n";
    for (const std::string& line : block.lines) {
      const std::string left_out = LeftOutProgramOf(line);
      if (kRunElsewhere.count(line) != 0) {
        passed_over.insert(line);
        script += ":\n";
      } else if (!left_out.empty()) {
        not_built.insert(left_out);
        script += ":\n";
      } else {
        script += line + "\n";
      }
    }
    SCOPED_TRACE(name + ":" + std::to_string(block.line));
    const kabtest::RunResult r = kabtest::Run("/bin/bash", {"-c", script}, options);
    EXPECT_EQ(r.exit_code, 0) << script << "--- standard output:\n" << r.out << "--- standard error:\n" << r.err;
  }
}

TEST(Docs, EveryCommandOfTheReadmeAndTheGuideRuns) {
  std::set<std::string> passed_over, not_built;
  RunDocument("README.md", passed_over, not_built);
  RunDocument("docs/authoring.md", passed_over, not_built);
  for (const auto& [line, where] : kRunElsewhere)
    EXPECT_EQ(passed_over.count(line), 1u) << "no document shows this command any more: " << line;
  if (!not_built.empty()) {
    std::string names;
    for (const std::string& program : not_built) names += (names.empty() ? "" : ", ") + program;
    GTEST_SKIP() << "this tree's configuration (-DKAB_BUILD_BENCH=OFF) left out " << names
                 << ": the commands that run " << (not_built.size() == 1 ? "it" : "them")
                 << " were passed over, the rest ran";
  }
}

}  // namespace
