// The GNU lines KABMAKER writes to standard error for editors (--diagnostics=gnu,
// KAB_DIAGNOSTICS=gnu): one case for each kind of message, each beside the classic report, which
// must not change; and the "did you mean" choice of the nearest block name.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/diagnostics.h"
#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;
using kabtest::SjisLines;
using Lines = std::vector<std::string>;

// Asks kab::NearestBlockName directly for the name it would suggest, then runs the built KABMAKER
// as a separate process to see what it prints. The process tests put a small novel in a fresh
// temporary directory and call Compile, which fixes the working directory and the KAB_ variables
// of that run. Runs with and without the GNU format are set side by side, so a change to the
// classic report shows up as a difference. The last tests cover an output that cannot be written
// and the ways of choosing the format.
TEST(NearestBlockName, LetterCaseCountsLeast) {
  struct Case {
    std::string target;
    Lines names;  // block 1 first; Shift-JIS bytes
    std::optional<std::string> expected;
  };
  // "next" is one letter away from "NEST" and differs from "NEXT" in case alone, so "NEXT" wins
  // although it comes later. "DOR" needs one added letter to be "DOOR". "AB" against "XY" needs
  // two changes, too many for so short a name, and gives no suggestion.
  const Case cases[] = {
      {"next", {"NEST", "NEXT"}, "NEXT"},
      {"DOR", {"START", "DOOR", "FLOOR"}, "DOOR"},
      {"Door", {"door", "DOOR"}, "door"},  // equally near: the earlier block
      {"GARDN", {"GRADE", "GARDEN"}, "GARDEN"},
      {"XYZQ", {"DOOR", "NEXT"}, std::nullopt},
      {"AB", {"XY"}, std::nullopt},
      {"A", {"B"}, "B"},  // one change is always allowed
      {Sjis("第2"), {Sjis("第1"), "X2"}, Sjis("第1")},
      // 0x83 0x61 is one character; its second byte is no "a" to fold against "A".
      {"X\x83\x61", {"X\x83\x41", "x\x83\x61"}, "x\x83\x61"},
      {"A", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Index 0 is a filler, so that block 1 stands at index 1. It must never be suggested: the case
    // without names leaves it alone in the list and expects std::nullopt.
    std::vector<kab::Bytes> names = {""};
    names.insert(names.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(kab::NearestBlockName(c.target, names), c.expected);
  }
}

// All four variables are listed on every call, with std::nullopt for those a case does not set, so
// that the result does not depend on the shell the tests are started from.
kabtest::RunResult Compile(const fs::path& dir, const Lines& args, std::optional<std::string> setting,
                           std::optional<std::string> default_key = std::nullopt) {
  kabtest::RunOptions options;
  // Sources are given by bare name relative to this directory, which is why the expected lines
  // begin with "novel.txt" and not with a temporary path.
  options.cwd = dir;
  options.env = {{"KAB_DEFAULT_KEY", default_key}, {"KAB_CONSOLE_ENCODING", std::nullopt},
                 {"KAB_SOURCE_ENCODING", std::nullopt}, {"KAB_DIAGNOSTICS", setting}};
  return kabtest::Run(kabtest::Program("KABMAKER"), args, options);
}

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(GnuDiagnostics, EveryKindOfMessage) {
  struct Case {
    const char* name;
    std::string source;  // written as novel.txt
    Lines args;
    std::string err;
    std::optional<std::string> default_key = std::nullopt;
  };
  const Lines novel = {"novel.txt"};
  const Case cases[] = {
      {"error in a block", SjisLines({"#A", "t", "!001"}), novel,
       "novel.txt:3: error: \"!\" の場所が異常です。\nnovel.txt:1: note: block 'A' starts here\n"},
      {"a refused block name names no block", SjisLines({"#A", "t", "/", "#TOOLONGNAME", "x", "/"}), novel,
       "novel.txt:4: error: ブロック名は半角8文字以内です。\n"},
      {"error in the header", SjisLines({"TITLE=a", "TITLE=b"}), novel,
       "novel.txt:2: error: タイトルは既に指定されています。\n"},
      {"warning in a block", SjisLines({"#A", "t", ">BGM=x.mid", "/"}), novel,
       "novel.txt:3: warning: \">\" が使用されています。\nnovel.txt:1: note: block 'A' starts here\n"
       "novel.txt:3: warning: 'x.mid' is not beside the novel: the reader will play or show nothing\n"},
      {"end checks", SjisLines({";", "#A", "t"}), novel,
       "novel.txt:3: error: 直前のブロックが終了していません。\nnovel.txt:2: note: block 'A' starts here\n"},
      {"no block at all", SjisLines({"TITLE=T"}), novel, "novel.txt:1: error: ブロックが１つもありません.\n"},
      {"jumps, near and far, and an unused block",
       SjisLines({"#DOOR", "t", "?000", "go", "door", "?000", "far", "NOWHERE", "?END", "#LOST", "x", "/"}), novel,
       "novel.txt:5: warning: 存在しないブロック名をジャンプ先に指定しています。\n"
       "novel.txt:1: note: block 'DOOR' starts here\n"
       "novel.txt:5: note: did you mean 'DOOR'?\n"
       "novel.txt:8: warning: 存在しないブロック名をジャンプ先に指定しています。\n"
       "novel.txt:1: note: block 'DOOR' starts here\n"
       "novel.txt:10: warning: ブロックLOSTは使われていません\n"},
      {"a line cut to fit a record, at a whole character", SjisLines({"#A", Repeated("あ", 130), "/"}), novel,
       "novel.txt:2: warning: line of 260 bytes cut to 254 (a line holds at most 255 bytes): 3 characters lost: "
       "\"あああ\"\n"
       "novel.txt:2: warning: 文字数が230を超えています。\nnovel.txt:1: note: block 'A' starts here\n"},
      {"a character without Shift-JIS form", "#A\r\n雪 ☃\r\n/\r\n", novel,
       "novel.txt:2: error: U+2603 '☃' は Shift-JIS にない文字です.\n"},
      {"missing source", "", {"missing.txt"}, "missing.txt: error: missing.txtは存在しません.\n"},
      {"reserved extension", "", {"novel.kaj"}, "novel.kaj: error: novel.kajは予約された拡張子のため使用できません.\n"},
      {"no source named", "", {}, "KABMAKER: error: 使用方法 : KABMAKER ソースファイル名 [パスワード] [鍵数字]\n"},
      {"key number", "", {"novel.txt", "pw", "7"},
       "KABMAKER: error: 鍵数字には 256 ～ 32000 の整数を指定してください.\n"},
      {"default key setting", "", novel,
       "KABMAKER: error: 環境変数 KAB_DEFAULT_KEY には 256 ～ 32000 の整数を指定してください.\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    if (!c.source.empty()) kabtest::WriteFile(dir / "novel.txt", c.source);
    if (c.args == Lines{"novel.kaj"}) kabtest::WriteFile(dir / "novel.kaj", "#A\r\n/\r\n");
    kabtest::RunResult classic = Compile(dir.path(), c.args, std::nullopt, c.default_key);
    kabtest::RunResult gnu = Compile(dir.path(), c.args, "gnu", c.default_key);
    EXPECT_EQ(gnu.err, c.err);
    EXPECT_EQ(classic.err, "");
    EXPECT_EQ(gnu.out, classic.out);
    EXPECT_EQ(gnu.exit_code, classic.exit_code);
  }
}

// The one classic message for every malformed condition gets a note with the form meant, for the
// mistakes newcomers make; a jump whose name differs from a block's by a blank says so; one
// misspelled name named by several jumps is one entry with notes; and errors come before warnings.
TEST(GnuDiagnostics, NotesForNewcomersMistakes) {
  const struct {
    std::string condition, note;
  } cases[] = {
      {"?flag501", "a flag is its three digits alone: ?501"},
      {"?NOT 001", "NOT and its flag are written together: ?NOT001"},
      {"?!001", "\"not\" is written NOT: ?NOT001"},
      {"?A=1", "a counter holds a letter A to Z and is compared with another counter: ?A=B"},
      {"?12", "a flag is three digits: ?012"},
      {"?501 ", "the condition ends in a blank, which counts as a character: remove it; a condition is units of three "
                "characters: a flag ?001, NOT before a flag ?NOT001, a counter against a counter ?A=B, ?A<B, ?A>B, ?A:B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", c.condition, "x", "A", "?END"}));
    kabtest::RunResult gnu = Compile(dir.path(), {"novel.txt"}, "gnu");
    EXPECT_EQ(gnu.err, "novel.txt:3: error: \"?\" の後にはフラグまたはカウンタ指定が必要です。\nnovel.txt:3: note: " + c.note +
                           "\nnovel.txt:1: note: block 'A' starts here\n");
  }
  {
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", ">WAV=gone.wav", "!001"}));
    const std::string err = Compile(dir.path(), {"novel.txt"}, "gnu").err;
    EXPECT_EQ(err.substr(0, err.find('\n')), "novel.txt:4: error: \"!\" の場所が異常です。") << "errors first: " << err;
  }
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", "?000", "go", "DOOR ", "?000", "back", "DOR", "?000", "in",
                                                   "DOR", "?END", "#DOOR", "d", "?END", "A"}));
  EXPECT_EQ(Compile(dir.path(), {"novel.txt"}, "gnu").err,
            "novel.txt:5: warning: 存在しないブロック名をジャンプ先に指定しています。\n"
            "novel.txt:1: note: block 'A' starts here\n"
            "novel.txt:5: note: did you mean 'DOOR'? 'DOOR ' has a blank at its end\n"
            "novel.txt:8: warning: 存在しないブロック名をジャンプ先に指定しています。\n"
            "novel.txt:1: note: block 'A' starts here\n"
            "novel.txt:8: note: did you mean 'DOOR'?\n"
            "novel.txt:11: note: 'DOR' is named here too\n"
            "novel.txt:13: warning: ブロックDOORは使われていません\n");
}

// The guide's Vim setup, run as an author runs it (Vim in Ex mode, :make on the source): the error
// is the first entry, the report on standard output is no entry, and the notes join their entries.
TEST(GnuDiagnostics, TheGuidesVimSetupListsOneEntryAFaultErrorsFirst) {
  const std::optional<fs::path> vim = kabtest::FindOnPath("vim");
  if (!vim) GTEST_SKIP() << "vim is not installed (scripts/install-deps.sh --tests)";
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", ">WAV=gone.wav", "?000", "go", "DOR", "?000", "back",
                                                   "DOR", "?END", "#B", "x", "!001"}));
  kabtest::WriteFile(dir / "qf.vim",
                     "set makeprg=sh\\ -c\\ 'KABMAKER\\ --diagnostics=gnu\\ \\\"$0\\\"\\ 2>&1\\ >/dev/null'\\ %\n"
                     "set errorformat=%E%f:%l:\\ error:\\ %m,%W%f:%l:\\ warning:\\ %m,%C%f:%l:\\ note:\\ %m,%-G%.%#\n"
                     "silent make\n"
                     "call writefile(map(getqflist(), {_, e -> e.lnum . ' ' . e.type}), 'qf.txt')\n"
                     "qa!\n");
  kabtest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"PATH", kabtest::Program("KABMAKER").parent_path().string() + ":" + std::getenv("PATH")},
                 {"KAB_DIAGNOSTICS", std::nullopt}, {"KAB_CONSOLE_ENCODING", std::nullopt}};
  options.timeout = std::chrono::seconds(60);
  kabtest::Run(*vim, {"-es", "-u", "NONE", "-N", "-c", "source qf.vim", "novel.txt"}, options);
  // The "!" after the text of block B stops the run: it comes before the ">" warning above it.
  EXPECT_EQ(kabtest::ReadFile(dir / "qf.txt"), "13 E\n3 W\n");
  // Without it: the ">" warning, the missing DOR once for its two jumps, the missing sound.
  kabtest::WriteFile(dir / "novel.txt",
                     SjisLines({"#A", "t", ">WAV=gone.wav", "?000", "go", "DOR", "?000", "back", "DOR", "?END"}));
  kabtest::Run(*vim, {"-es", "-u", "NONE", "-N", "-c", "source qf.vim", "novel.txt"}, options);
  EXPECT_EQ(kabtest::ReadFile(dir / "qf.txt"), "3 W\n6 W\n3 W\n");
}

// Media the reader would not find, and a command word in the wrong case, are named in the GNU lines
// (looked for as the reader looks: beside the novel, letter case ignored); the classic report is
// unchanged. The source is compiled from another directory, so "beside the novel" is the source's.
TEST(GnuDiagnostics, MediaTheReaderWouldNotFind) {
  kabtest::TempDir dir;
  fs::create_directories(dir / "novel" / "sub");
  kabtest::WriteFile(dir / "novel" / "theme.mid", "MThd");
  kabtest::WriteFile(dir / "novel" / "sub" / "Pic.bmp", "BM");
  kabtest::WriteFile(dir / "novel" / "novel.txt",
                     SjisLines({"#A", "t", ">BGM=Theme.MID", ">WAV=dor.wav", ">BMP=sub\\pic.bmp", ">BMP=cellar.png",
                                ">wav=door.wav", ">WAV=%1.wav", "/"}));
  kabtest::RunResult gnu = Compile(dir.path(), {"novel/novel.txt"}, "gnu");
  kabtest::RunResult classic = Compile(dir.path(), {"novel/novel.txt"}, std::nullopt);
  EXPECT_EQ(gnu.exit_code, 0);
  EXPECT_EQ(gnu.out, classic.out);
  std::vector<std::string> found;
  std::istringstream lines(gnu.err);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\">\" が") == std::string::npos && line.find(": note: ") == std::string::npos) found.push_back(line);
  EXPECT_EQ(found, (Lines{
                       "novel/novel.txt:7: warning: '>wav=' is no command word, '>WAV=' is: as written, the line "
                       "starts the program 'wav=door.wav'",
                       "novel/novel.txt:4: warning: 'dor.wav' is not beside the novel: the reader will play or show nothing",
                       "novel/novel.txt:6: warning: 'cellar.png' is not beside the novel: the reader will play or show "
                       "nothing",
                   }));
}

// A shared source's name reaches the GNU lines: on a terminal its controls are escaped, so that it
// cannot retitle, clear or reset the terminal; into a pipe the bytes stay exact.
TEST(GnuDiagnostics, StandardErrorOnATerminalIsEscaped) {
  kabtest::TempDir dir;
  const std::string name = "n\x1b]0;owned\x07\x1b[2J.txt";
  kabtest::WriteFile(dir / name, SjisLines({"#A", "t", "!001"}));
  kabtest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"KAB_DIAGNOSTICS", "gnu"}, {"KAB_CONSOLE_ENCODING", std::nullopt}};
  options.err_on_terminal = true;
  kabtest::RunResult terminal = kabtest::Run(kabtest::Program("KABMAKER"), {name}, options);
  EXPECT_EQ(terminal.err.find('\x1b'), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("n^[]0;owned^G^[[2J.txt:3: error: "), std::string::npos) << terminal.err;
  options.err_on_terminal = false;
  EXPECT_NE(kabtest::Run(kabtest::Program("KABMAKER"), {name}, options).err.find(name + ":3: error: "), std::string::npos);
}

// An output that cannot be made is named as the file of the GNU line.
TEST(GnuDiagnostics, OutputThatCannotBeCreated) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", "#A\r\nt\r\n/\r\n");
  // A directory under the output's name makes opening it for writing fail whatever the user's
  // rights, even for root.
  fs::create_directory(dir / "novel.kab");
  kabtest::RunResult r = Compile(dir.path(), {"--diagnostics=gnu", "novel.txt"}, std::nullopt);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "novel.txt: error: novel.kab を作成できません : Is a directory\n");
}

// The option wins over the setting; an unknown format is refused either way.
TEST(GnuDiagnostics, OptionAndSetting) {
  kabtest::TempDir dir;
  // The misplaced "!001" gives every run an error to report, so an empty standard error means the
  // classic format and not a novel without faults.
  kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", "!001"}));
  EXPECT_EQ(Compile(dir.path(), {"--diagnostics=classic", "novel.txt"}, "gnu").err, "");
  EXPECT_NE(Compile(dir.path(), {"--diagnostics=gnu", "novel.txt"}, "classic").err, "");
  kabtest::RunResult option = Compile(dir.path(), {"--diagnostics=vim", "novel.txt"}, std::nullopt);
  EXPECT_EQ(option.exit_code, 2);
  EXPECT_EQ(option.out, "");
  EXPECT_EQ(option.err, "KABMAKER: option '--diagnostics' takes 'classic' or 'gnu', not 'vim'\n"
                        "Try 'KABMAKER --help' for more information.\n");
  // Values are matched with their letter case, so "GNU" is refused. Unlike the bad option, which
  // ends with 2 and prints nothing on standard output, this is reported there after the banner, in
  // Shift-JIS.
  kabtest::RunResult setting = Compile(dir.path(), {"novel.txt"}, "GNU");
  EXPECT_EQ(setting.exit_code, 255);
  Lines report = kabtest::kCompilerBanner;
  report.push_back("環境変数 KAB_DIAGNOSTICS には classic か gnu を指定してください.");
  EXPECT_EQ(setting.out, SjisLines(report));
}

}  // namespace
