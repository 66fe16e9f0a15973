// `cmake --install` of this build tree into a scratch root: every file where cmake/Install.cmake
// says, the aliases as links that the install manifest lists, the desktop entry naming the window
// class, and the installed programs working from their installed paths on the installed sample.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kabtest::TempDir;
    kabtest::RunOptions options;
    options.env = {{"DESTDIR", (dir_->path() / "root").string()}};
    install_ = new kabtest::RunResult(
        kabtest::Run(KAB_CMAKE_COMMAND, {"--install", KAB_BINARY_DIR, "--prefix", "/usr"}, options));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(install_->exit_code, 0) << install_->out << install_->err; }
  static fs::path Usr() { return dir_->path() / "root" / "usr"; }

  static kabtest::TempDir* dir_;
  static kabtest::RunResult* install_;
};
kabtest::TempDir* InstallTest::dir_ = nullptr;

// offline.txt and the files it names, of the web reader built in this tree; none when not built.
std::vector<std::string> WebReaderFiles() {
  const fs::path list = fs::path(KAB_BINARY_DIR) / "web" / "offline.txt";
  if (!fs::exists(list)) return {};
  std::vector<std::string> names = {"offline.txt"};
  std::istringstream lines(kabtest::ReadFile(list));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}
kabtest::RunResult* InstallTest::install_ = nullptr;

TEST_F(InstallTest, EveryFileInItsPlace) {
  std::set<std::string> expected = {
      "bin/KAB", "bin/KABCHECK", "bin/KABMAKER", "bin/KABREV", "bin/kab", "bin/kabcheck", "bin/kabmaker",
      "bin/kab-language-server", "bin/kabplay", "bin/kabpublish", "bin/kabrev",
      "share/applications/kab.desktop",
      "share/doc/kab/README.md", "share/doc/kab/authoring.md", "share/doc/kab/copyright",
      "share/doc/kab/sample/chime.wav", "share/doc/kab/sample/picture.bmp", "share/doc/kab/sample/sample.txt",
      "share/doc/kab/sample/theme.mid", "share/doc/kab/sample/write_note.sh",
      "share/icons/hicolor/scalable/apps/kab.svg", "share/kab/kab-help.html",
      "share/man/man1/KAB.1", "share/man/man1/KABCHECK.1", "share/man/man1/KABMAKER.1", "share/man/man1/KABREV.1",
      "share/man/man1/kab.1", "share/man/man1/kabcheck.1", "share/man/man1/kabmaker.1", "share/man/man1/kabplay.1",
      "share/man/man1/kabrev.1", "share/man/man1/kab-language-server.1", "share/man/man1/kabpublish.1",
      "share/mime/packages/kab.xml", KAB_INSTALL_LIBDIR "/kab/libkab_sound_sdl.so"};
  // A tree configured with -DKAB_BUILD_EXAMPLES=OFF installs the sample without its media.
  if (!KAB_INSTALLS_SAMPLE_MEDIA)
    for (const char* media : {"chime.wav", "picture.bmp", "theme.mid"})
      expected.erase(std::string("share/doc/kab/sample/") + media);
  // The web reader, when scripts/build-web.sh has built it in this tree: the files it lists.
  for (const std::string& name : WebReaderFiles()) expected.insert("share/kab/web/" + name);
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(Usr()))
    if (!entry.is_directory() || entry.is_symlink()) found.insert(entry.path().lexically_relative(Usr()).string());
  EXPECT_EQ(found, expected);

  const std::vector<std::pair<std::string, std::string>> links = {
      {"bin/kab", "KAB"}, {"bin/kabmaker", "KABMAKER"}, {"bin/kabrev", "KABREV"}, {"bin/kabcheck", "KABCHECK"},
      {"share/man/man1/kab.1", "KAB.1"}, {"share/man/man1/kabmaker.1", "KABMAKER.1"},
      {"share/man/man1/kabrev.1", "KABREV.1"}, {"share/man/man1/kabcheck.1", "KABCHECK.1"}};
  const std::string manifest = kabtest::ReadFile(fs::path(KAB_BINARY_DIR) / "install_manifest.txt");
  for (const auto& [link, target] : links) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(fs::is_symlink(Usr() / link));
    EXPECT_EQ(fs::read_symlink(Usr() / link), target);
    EXPECT_NE(manifest.find("/usr/" + link + "\n"), std::string::npos);
  }
  EXPECT_EQ(kabtest::ReadFile(Usr() / "share/doc/kab/copyright").substr(0, 12), "MIT License\n");
  const std::string entry = kabtest::ReadFile(Usr() / "share/applications/kab.desktop");
  for (const char* line : {"\nExec=KAB %f\n", "\nIcon=kab\n", "\nStartupWMClass=KAB\n", "\nMimeType=application/x-kab-novel;\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
}

// Each manual page names its version and reads without a warning from groff.
TEST_F(InstallTest, ManualPages) {
  for (const char* page : {"KABMAKER", "KABREV", "kabplay", "KAB", "KABCHECK", "kab-language-server", "kabpublish"}) {
    SCOPED_TRACE(page);
    const fs::path file = Usr() / "share/man/man1" / (std::string(page) + ".1");
    const std::string text = kabtest::ReadFile(file);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              std::string(".TH ") + page + " 1 \"2026\" \"KAB " KAB_VERSION "\" \"KAB manual\"");
    if (!fs::exists("/usr/bin/groff")) continue;
    kabtest::RunResult r = kabtest::Run("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", file.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The installed compiler compiles the installed sample where a user copies it, the installed
// checker finds every ending reachable, and the installed terminal reader shows its first page; KAB
// finds its help beside the installed program.
TEST_F(InstallTest, InstalledProgramsReadTheInstalledSample) {
  kabtest::TempDir home;
  fs::copy(Usr() / "share/doc/kab/sample", home / "sample");
  kabtest::RunOptions options;
  options.cwd = home / "sample";
  options.env = {{"KAB_CONSOLE_ENCODING", "utf-8"}, {"KAB_PROGRAM_DIR", (home / "prog").string()}};
  kabtest::RunResult compiled = kabtest::Run(Usr() / "bin/kabmaker", {"sample.txt"}, options);
  EXPECT_EQ(compiled.exit_code, 0) << compiled.out;
  kabtest::RunResult checked = kabtest::Run(Usr() / "bin/kabcheck", {"sample.kab"}, options);
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("result: every ending is reachable, nothing else was found"), std::string::npos)
      << checked.out;
  options.stdin_data = "open sample.kab\nok\nok\nok\nshow\nquit\n";
  kabtest::RunResult read = kabtest::Run(Usr() / "bin/kabplay", {"--batch", "--no-sound", "--utf8"}, options);
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_NE(read.out.find("|　夏休み、ハルはひとりで祖母の村にやってきた。\n"), std::string::npos) << read.out;
  EXPECT_TRUE(fs::exists(Usr() / "bin" / "../share/kab/kab-help.html"));

  // The installed kabpublish finds the installed web reader, and the system's soundfont for the
  // sample's MIDI; without a reader in the tree it says where one comes from.
  kabtest::RunResult published = kabtest::Run(Usr() / "bin/kabpublish", {"sample.kab", "site"}, options);
  if (WebReaderFiles().empty()) {
    EXPECT_EQ(published.exit_code, 1);
    EXPECT_NE(published.err.find("kabpublish: no web reader installed with this program"), std::string::npos)
        << published.err;
  } else {
    EXPECT_EQ(published.exit_code, 0) << published.err;
    EXPECT_TRUE(fs::exists(home / "sample" / "site" / "kab-module.wasm"));
    EXPECT_TRUE(fs::exists(home / "sample" / "site" / "soundfont.sf2"));
    EXPECT_TRUE(fs::exists(home / "sample" / "site.zip"));
  }
}

// The installed KAB loads the installed sound module once its window is on screen.
TEST_F(InstallTest, InstalledKabLoadsItsSoundModule) {
  kabtest::TempDir home;
  for (const char* d : {"run", "config", "data"}) fs::create_directories(home / d);
  fs::permissions(home / "run", fs::perms::owner_all);
  kabtest::RunOptions options;
  options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"KAB_TIMING", "1"},
                 {"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", (home / "run").string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  const fs::path err = home / "err.txt";
  kabtest::PipedProcess kab(Usr() / "bin/KAB", {}, options, err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kabtest::ReadFile(err).find("KAB: sound device ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kab.Signal(SIGTERM);
  EXPECT_EQ(kab.Wait().exit_code, 0);
  const std::string told = kabtest::ReadFile(err);
  EXPECT_NE(told.find("KAB: sound device opened at "), std::string::npos) << told;
  EXPECT_EQ(told.find("no sound"), std::string::npos) << told;
}

}  // namespace
