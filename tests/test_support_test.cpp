// test_support: the support library that the tests, the benchmarks and the fuzz targets stand on.
// A fault here would show as a fault of the programs, or hide one: a lost line of output, an
// environment variable that leaks in, a hung program that is never killed.
#include <gtest/gtest.h>

#include <csignal>

#include "test_support.h"

namespace kabtest {
namespace {

// Hands script to /bin/sh -c, so that one string can hold redirections, background jobs and
// signals; options pass to Run unchanged.
RunResult Shell(const std::string& script, const RunOptions& options = {}) {
  return kabtest::Run("/bin/sh", {"-c", script}, options);
}

TEST(SplitLines, EndsLinesAtTheMarkOnly) {
  struct Case {
    std::string text, end;
    std::vector<std::string> lines;
  };
  // With CR LF as the mark, a lone CR or LF is text: "a\r\r\n" is one line that keeps its first
  // CR. A mark at the very end opens no further line, so "\r\n\r\n" gives two empty lines, not
  // three.
  const Case cases[] = {
      {"", "\r\n", {}},
      {"a", "\r\n", {"a"}},
      {"a\r\n", "\r\n", {"a"}},
      {"a\r\nb", "\r\n", {"a", "b"}},
      {"\r\n\r\n", "\r\n", {"", ""}},
      {"a\rb\nc\r\n", "\r\n", {"a\rb\nc"}},
      {"a\r\r\n", "\r\n", {"a\r"}},
      {"a\nb\n", "\n", {"a", "b"}},
      {"a\r\nb", "\n", {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text, c.end), c.lines);
  }
}

TEST(Run, KeepsOutputAndErrorApartAndGivesTheExitCode) {
  RunResult r = Shell("printf 'out\\0put'; printf err >&2; exit 3");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.signal, 0);
  // The length is needed: without it the string would stop at the NUL and expect only "out".
  EXPECT_EQ(r.out, std::string("out\0put", 7));
  EXPECT_EQ(r.err, "err");
}

// The reader starts programs detached with its output; a test reads what they did once Run returns.
TEST(Run, WaitsForWhatTheProgramStartedWithItsOutput) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // The background subshell keeps the output open after sh itself has ended, so "late" is caught
  // only if Run reads on to the end of the output.
  RunResult r = Shell("(sleep 0.2; echo done > note.txt; echo late) & echo early", options);
  EXPECT_EQ(r.out, "early\nlate\n");
  EXPECT_EQ(ReadFile(dir / "note.txt"), "done\n");
}

TEST(Run, FeedsStandardInputAndStartsInTheDirectory) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // More than a pipe usually holds (64 KiB on Linux), so the input can't all be written before the
  // program starts reading.
  options.stdin_data = std::string(200000, 'x') + "\n";
  RunResult r = Shell("wc -c; pwd", options);
  EXPECT_EQ(r.out, "200001\n" + dir.path().string() + "\n");
  EXPECT_EQ(Shell("cat").out, "") << "standard input is /dev/null unless given";
}

TEST(Run, SetsAndUnsetsVariablesOrGivesOnlyThose) {
  setenv("KABTEST_INHERITED", "here", 1);
  setenv("KABTEST_UNSET", "gone", 1);
  RunOptions options;
  options.env = {{"KABTEST_SET", "1"}, {"KABTEST_UNSET", std::nullopt}};
  // The form ${NAME-word} without a colon gives the word only for an unset variable, which tells
  // unsetting from setting to empty.
  EXPECT_EQ(Shell("echo \"$KABTEST_INHERITED|$KABTEST_SET|${KABTEST_UNSET-unset}\"", options).out, "here|1|unset\n");
  options.clean_env = true;
  // env is run directly because a shell may add variables of its own, such as PWD.
  EXPECT_EQ(kabtest::Run("/usr/bin/env", {}, options).out, "KABTEST_SET=1\n");
  // setenv changed the test process itself; left there, the variables would reach the programs of
  // later tests.
  unsetenv("KABTEST_INHERITED");
  unsetenv("KABTEST_UNSET");
}

TEST(Run, TellsASignalFromAnExitAndKillsAtTheTimeout) {
  RunResult signalled = Shell("kill -TERM $$");
  EXPECT_EQ(signalled.signal, SIGTERM);
  EXPECT_EQ(signalled.exit_code, 128 + SIGTERM);
  EXPECT_FALSE(signalled.timed_out);

  RunOptions options;
  options.timeout = std::chrono::milliseconds(100);
  // exec puts sleep in the shell's place. As a child, it could outlive the killed shell and hold
  // the output open.
  RunResult hung = Shell("echo started; exec sleep 60", options);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.signal, SIGKILL);
  EXPECT_EQ(hung.out, "started\n");
}

TEST(Run, LooksUpANameWithoutSlashOnPathAndThrowsForOneThatIsNowhere) {
  // Without further arguments $0 is the name the shell was started under: the program gets the
  // name as given, not the path found.
  EXPECT_EQ(kabtest::Run("sh", {"-c", "echo $0"}).out, "sh\n");
  EXPECT_THROW(kabtest::Run("kabtest-no-such-program", {}), std::system_error);
  EXPECT_THROW(kabtest::Run("/nonexistent/program", {}), std::system_error);
  EXPECT_EQ(FindOnPath("kabtest-no-such-program"), std::nullopt);
}

TEST(PipedProcess, ReadsUpToTheMarkAndThenTheEnd) {
  PipedProcess cat("cat", {});
  // "two" arrives behind the first mark, and the next ReadUntil must still give it.
  ASSERT_TRUE(cat.Send("one\n.\ntwo"));
  EXPECT_EQ(cat.ReadUntil("\n.\n", std::chrono::seconds(30)), "one\n.\n");
  ASSERT_TRUE(cat.Send("\n.\n"));
  EXPECT_EQ(cat.ReadUntil("\n.\n", std::chrono::seconds(30)), "two\n.\n");
  EXPECT_EQ(cat.ReadUntil("\n.\n", std::chrono::milliseconds(50)), std::nullopt);
  EXPECT_TRUE(cat.timed_out());
  cat.CloseInput();
  // This time nothing comes because cat has ended, not because time ran out.
  EXPECT_EQ(cat.ReadUntil("\n.\n", std::chrono::seconds(30)), std::nullopt);
  EXPECT_EQ(cat.Wait().exit_code, 0);
}

TEST(TempDir, EmptiesAndRemovesItselfWithWhatItHolds) {
  fs::path kept;
  {
    TempDir dir("kabtest-own");
    kept = dir.path();
    EXPECT_TRUE(kept.filename().string().starts_with("kabtest-own-"));
    fs::create_directories(dir / "sub" / "deeper");
    WriteFile(dir / "sub" / "file", "x");
    dir.Empty();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    // Gives the destructor a directory that isn't empty to remove.
    WriteFile(dir / "file", "x");
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace kabtest
