// The GNU-style options of the console programs (ParseCommandLine), and --help, --version and
// refused options as every installed program answers them.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/options.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Tests options at two levels. The first calls ParseCommandLine directly with this table, whose
// flag says whether an option takes a value, and compares the arguments, options and error it
// returns; help and version are accepted without being listed. The second starts the built
// programs in a temporary directory and checks exit codes and output, and in places the files left
// behind. The last test chains two programs, since KABREV reads what KABMAKER has just made.
constexpr kab::KnownOption kKnown[] = {{"keep-slots", false}, {"diagnostics", true}};

TEST(ParseCommandLine, OptionsAndClassicArguments) {
  struct Case {
    Args args;
    // What is left for the classic command line, in order. Only the first "--" is dropped; a later
    // one is an ordinary argument.
    Args arguments;
    std::string options;  // name=value, joined by ";"
    // The first error is the one kept, but arguments after it are still collected: "--diagnostics
    // novel.txt" reports the lacking value and leaves novel.txt here as an argument, not as the
    // value.
    std::string error;
  };
  const Case cases[] = {
      {{"novel.txt", "pw", "300"}, {"novel.txt", "pw", "300"}, "", ""},
      // A single dash is no option: such a password keeps working.
      {{"novel.txt", "-pw", "-"}, {"novel.txt", "-pw", "-"}, "", ""},
      {{"--keep-slots", "novel.txt"}, {"novel.txt"}, "keep-slots=", ""},
      {{"--diagnostics=gnu", "novel.txt", "--keep-slots"}, {"novel.txt"}, "diagnostics=gnu;keep-slots=", ""},
      {{"--diagnostics=", "a"}, {"a"}, "diagnostics=", ""},
      {{"--", "--pw.txt", "--", "--x"}, {"--pw.txt", "--", "--x"}, "", ""},
      {{"novel.txt", "--", "--secret"}, {"novel.txt", "--secret"}, "", ""},
      {{"--help"}, {}, "help=", ""},
      {{"--version", "novel.txt"}, {"novel.txt"}, "version=", ""},
      {{"novel.txt", "--verbose"}, {"novel.txt"}, "", "unknown option '--verbose'"},
      {{"--verbose=3", "--nope"}, {}, "", "unknown option '--verbose=3'"},
      {{"--diagnostics", "novel.txt"}, {"novel.txt"}, "",
       "option '--diagnostics' needs a value: --diagnostics=VALUE"},
      {{"--keep-slots=yes"}, {}, "", "option '--keep-slots' takes no value"},
      {{"--help=me"}, {}, "", "option '--help' takes no value"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    kab::CommandLine line = kab::ParseCommandLine(c.args, kKnown);
    EXPECT_EQ(line.arguments, c.arguments);
    std::string options;
    // An option without a value and one given an empty value look alike in this text: both end in
    // "=".
    for (const auto& g : line.options) options += (options.empty() ? "" : ";") + g.name + "=" + g.value;
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(ParseCommandLine, TheLastValueWins) {
  kab::CommandLine line = kab::ParseCommandLine({"--diagnostics=gnu", "--diagnostics=classic", "a"}, kKnown);
  EXPECT_EQ(line.Value("diagnostics"), "classic");
  // For an option that was not given, the result of Value tests false.
  EXPECT_FALSE(line.Value("keep-slots"));
  EXPECT_FALSE(line.Has("keep-slots"));
}

const Args kPrograms = {"KABMAKER", "kabmaker", "KABREV", "kabrev", "kabplay", "KAB", "kab"};

// The lower-case commands answer under the upper-case name, so kabmaker must print KABMAKER.
// kabplay has no such counterpart and keeps its own name.
std::string Canonical(const std::string& program) {
  if (program == "kabmaker") return "KABMAKER";
  if (program == "kabrev") return "KABREV";
  if (program == "kab") return "KAB";
  return program;
}

// --version and --help need nothing else: no novel, no display, no file written.
TEST(ProgramOptions, VersionAndHelpOfEveryProgram) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    if (!fs::exists(kabtest::Program(program))) GTEST_SKIP() << program << " is not built";
    // A new directory for each program, so the emptiness check at the end speaks of that program
    // alone.
    kabtest::TempDir dir;
    kabtest::RunOptions options;
    options.cwd = dir.path();
    // Lets a Qt program start where there is no display.
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    kabtest::RunResult version = kabtest::Run(kabtest::Program(program), {"--version"}, options);
    EXPECT_EQ(version.exit_code, 0);
    // Only the first line is compared; more text may follow it.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), Canonical(program) + " (KAB) " KAB_VERSION);
    EXPECT_EQ(version.err, "");
    kabtest::RunResult help = kabtest::Run(kabtest::Program(program), {"--help"}, options);
    EXPECT_EQ(help.exit_code, 0);
    // "Usage: KABMAKER ..." or, in the readers' own words, "usage: KAB ...".
    std::string head = help.out.substr(0, 7 + Canonical(program).size() + 1);
    // Only the first letter may differ in case. The cast is needed because std::tolower is
    // undefined for negative values.
    head[0] = char(std::tolower(static_cast<unsigned char>(head[0])));
    // The closing space belongs to the check: without it "KAB" would also accept a text that
    // begins with "KABREV".
    EXPECT_EQ(head, "usage: " + Canonical(program) + " ") << help.out;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A misspelt option is refused by name before anything runs: it neither becomes a password nor a
// source, and no banner or file appears.
TEST(ProgramOptions, ConsoleProgramsRefuseUnknownOptions) {
  struct Case {
    std::string program;
    Args args;
    std::string err;
  };
  const std::string kTry = "Try 'KABMAKER --help' for more information.\n";
  const Case cases[] = {
      {"KABMAKER", {"first.txt", "--verbose"}, "KABMAKER: unknown option '--verbose'\n" + kTry},
      {"KABMAKER", {"--help=x"}, "KABMAKER: option '--help' takes no value\n" + kTry},
      {"kabmaker", {"--frobnicate", "first.txt"}, "KABMAKER: unknown option '--frobnicate'\n" + kTry},
      {"KABREV", {"first", "--pw"},
       "KABREV: unknown option '--pw'\nTry 'KABREV --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args[0]);
    kabtest::TempDir dir;
    // A source is present, so the refusal cannot come from a missing file.
    kabtest::WriteFile(dir / "first.txt", "#A\r\nt\r\n/\r\n");
    kabtest::RunOptions options;
    options.cwd = dir.path();
    kabtest::RunResult r = kabtest::Run(kabtest::Program(c.program), c.args, options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    // The whole message goes to standard error, and under the upper-case name even when kabmaker
    // was started.
    EXPECT_EQ(r.err, c.err);
    // Counts the directory entries: the one is first.txt, written above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// After "--" an argument that looks like an option is a classic one: here the password.
TEST(ProgramOptions, PasswordAfterTheEndOfOptions) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "first.txt", "#A\r\nt\r\n/\r\n");
  kabtest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"KAB_CONSOLE_ENCODING", "utf-8"}};
  // Leading "--" makes both the source and "--pw" classic arguments. Without the file made here
  // the runs below would have nothing to read, hence the assertion.
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"--", "first.txt", "--pw"}, options).exit_code, 0);
  kabtest::RunResult wrong = kabtest::Run(kabtest::Program("KABREV"), {"first", "pw"}, options);
  // 255 and not 2: the command line was accepted and the run itself failed, so the stored password
  // includes its dashes.
  EXPECT_EQ(wrong.exit_code, 255);
  kabtest::RunResult right = kabtest::Run(kabtest::Program("KABREV"), {"first", "--", "--pw"}, options);
  EXPECT_EQ(right.exit_code, 0);
  // A search, not a comparison, since KABREV may print other text around the source.
  EXPECT_NE(right.out.find("#A\r\nt\r\n/\r\n"), std::string::npos) << right.out;
}

}  // namespace
