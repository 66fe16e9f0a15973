// KAB as a program on the offscreen platform: the single-copy rule (a second copy without a novel
// ends at once and touches no file; the first, told to end, saves its settings), the screenshot mode (the PNGs
// and nothing else written, the slot chosen, errors with exit code 1) and the command line's texts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;

// Every file below dir with its contents.
std::map<fs::path, std::string> Snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir)] = kabtest::ReadFile(entry.path());
  return files;
}

bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

class QtProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& d : {prog(), novel(), runtime(), out()}) fs::create_directories(d);
    for (const char* name : {"sample.txt", "write_note.sh"})
      fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, novel() / name);
    ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {novel().string()}).exit_code, 0);
    kabtest::RunOptions options;
    options.cwd = novel();
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"sample.txt"}, options).exit_code, 0);
  }

  fs::path prog() const { return dir_ / "prog"; }
  fs::path novel() const { return dir_ / "novel"; }
  fs::path runtime() const { return dir_ / "run"; }
  fs::path out() const { return dir_ / "out"; }

  std::map<std::string, std::optional<std::string>> Env() const {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"KAB_PROGRAM_DIR", prog().string()},
            {"XDG_RUNTIME_DIR", runtime().string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()}, {"SDL_AUDIODRIVER", "dummy"}};
  }
  kabtest::RunResult Kab(const std::vector<std::string>& args) {
    kabtest::RunOptions options;
    options.cwd = out();
    options.env = Env();
    return kabtest::Run(kabtest::Program("KAB"), args, options);
  }

  kabtest::TempDir dir_;
};

// Whether someone holds the reader's lock in runtime.
bool LockHeld(const fs::path& runtime) {
  int fd = ::open((runtime / "kab.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST_F(QtProgramTest, ASecondCopyEndsAtOnceAndTouchesNoFile) {
  // The first copy, started in the background with the same environment.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& [key, value] : Env()) env_strings.push_back(key + "=" + *value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = kabtest::Program("KAB").string();
  std::string no_sound = "--no-sound";
  char* argv[] = {program.data(), no_sound.data(), nullptr};
  pid_t first = 0;
  ASSERT_EQ(::posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LockHeld(runtime()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(LockHeld(runtime()));

  // Without a novel, the second only raises the first's window.
  const auto before = Snapshot(dir_.path());
  kabtest::RunResult second = Kab({});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_FALSE(fs::exists(dir_ / "config" / "kab" / "kab.ini"));

  // The first copy, told to end, closes its window the ordinary way and keeps its settings.
  ::kill(first, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(prog() / "kab.ini")) << "no kab.ini stood beside the program";
  EXPECT_EQ(kabtest::ReadFile(dir_ / "config" / "kab" / "kab.ini"),
            "[WINDOW]\nTOP=32\nLEFT=32\nHEIGHT=360\nWIDTH=512\n\n"
            "[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=0\n\n"
            "[OPTION]\nMID=1\nWAV=1\nOTHER=1\n");
  EXPECT_FALSE(LockHeld(runtime()));
}

TEST_F(QtProgramTest, ScreenshotWritesThePngsAndNothingElse) {
  const auto before = Snapshot(dir_.path());
  kabtest::RunResult run = Kab({"--screenshot", (out() / "page.png").string(), (novel() / "sample.kab").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto after = Snapshot(dir_.path());
  ASSERT_EQ(after.count("out/page.png"), 1u);
  EXPECT_TRUE(IsPng(after["out/page.png"]));
  after.erase("out/page.png");
  EXPECT_EQ(after, before);  // no slot, no kab.ini, no probe, no lock
  EXPECT_FALSE(fs::exists(out() / "page-graphic.png"));  // the first page shows no picture
}

TEST_F(QtProgramTest, ScreenshotOfASlotAtAPicture) {
  // Slot 3 saved at the bell on the hill, which shows the picture.
  kabtest::RunOptions options;
  options.cwd = out();
  options.env = Env();
  options.stdin_data = "open " + (novel() / "sample.kab").string() +
                       "\nslot 3\nok\nok\nok\npress 2\npress 2\npress 1\npress 2\npress 1\npress 1\npress 1\npress 1\nquit\n";
  ASSERT_EQ(kabtest::Run(kabtest::Program("kabplay"), {"--batch", "--no-sound"}, options).exit_code, 0);
  const std::string slot3 = kabtest::ReadFile(novel() / "sample.D03");
  kabtest::RunResult run =
      Kab({"--screenshot", (out() / "bell.PNG").string(), "--slot", "3", (novel() / "sample.kab").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(IsPng(kabtest::ReadFile(out() / "bell.PNG")));
  EXPECT_TRUE(IsPng(kabtest::ReadFile(out() / "bell-graphic.png")));
  EXPECT_EQ(kabtest::ReadFile(novel() / "sample.D03"), slot3);
}

TEST_F(QtProgramTest, ScreenshotErrors) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"missing novel", {"--screenshot", "x.png", "none.kab"}, 1},
      {"no novel", {"--screenshot", "x.png"}, 2},
      {"bad slot", {"--screenshot", "x.png", "--slot", "5", "sample.kab"}, 2},
      {"unwritable png", {"--screenshot", "/no/such/dir/x.png", (novel() / "sample.kab").string()}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kabtest::RunResult run = Kab(c.args);
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_NE(run.err.find("KAB: "), std::string::npos) << run.err;
  }
  // A slot file that is missing is a fresh slot: the screenshot shows its first page.
  fs::remove(novel() / "sample.D02");
  kabtest::RunResult run = Kab({"--screenshot", "y.png", "--slot", "2", (novel() / "sample.kab").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(out() / "y.png"));
}

TEST_F(QtProgramTest, CommandLineUsageAndRefusals) {
  const std::string usage =
      "usage: KAB [--no-sound] [NOVEL]\n"
      "       KAB --screenshot FILE.png [--slot N] NOVEL\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--no-sound", "-h", "--bogus"}, 0, usage, ""},
      {{"--bogus", "--help"}, 2, "", "KAB: unknown option --bogus\n" + usage},
      {{"--slot", "5", "--help"}, 2, "", "KAB: --slot takes 1, 2, 3 or 4\n" + usage},
      {{"--slot", "2", "a.kab"}, 2, "", "KAB: --slot is for --screenshot\n" + usage},
      {{"--screenshot", "x.png"}, 2, "", "KAB: --screenshot needs a novel\n" + usage},
      {{"--screenshot", "x.png", "", "a.kab"}, 2, "", "KAB: --screenshot needs a novel\n" + usage},
      {{"a.kab", "--screenshot"}, 2, "", "KAB: unknown option --screenshot\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    kabtest::RunResult run = Kab(c.args);
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
