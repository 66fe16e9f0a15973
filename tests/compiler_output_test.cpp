// KABMAKER run as a program: the bytes of the compiled novel, the block index and the user data
// files it writes. Expected files are spelled out from the file layouts: a record is a length byte
// and its bytes; an index entry is a length byte, 8 name bytes padded with zeros and an int32 LE.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>

#include "compiler/compilation.h"
#include "compiler/driver.h"
#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;
using kabtest::SjisLines;
using Lines = std::vector<std::string>;

const Lines& kBanner = kabtest::kCompilerBanner;
using kabtest::kRule;

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// One record of Shift-JIS text given in UTF-8.
std::string Rec(const std::string& utf8) {
  std::string sjis = Sjis(utf8);
  return Byte(static_cast<int>(sjis.size())) + sjis;
}

std::string Records(const Lines& utf8) {
  std::string all;
  for (const std::string& r : utf8) all += Rec(r);
  return all;
}

// The variable section of a novel without string variables.
std::string PlainVariables(const std::string& title) {
  std::string all;
  for (int i = 0; i < 18; ++i) all += Rec("????");
  return all + Rec(title);
}

kabtest::RunResult Compile(const kabtest::TempDir& dir, const std::string& source_bytes, const Lines& extra_args = {},
                           std::optional<std::string> default_key = std::nullopt) {
  kabtest::WriteFile(dir / "novel.txt", source_bytes);
  Lines args = {"novel.txt"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return kabtest::RunCompiler(dir.path(), args, default_key);
}

TEST(CompilerOutput, GoldenNovel) {
  const Lines source = {
      "; a small novel",   // 1
      "TITLE=テスト",      // 2
      "VERSION=1.05",      // 3
      "%1=名前,",          // 4
      "#START",            // 5
      "こんにちは %1",     // 6
      ">WAV=x.wav",        // 7
      "?001",              // 8
      "はい",              // 9
      "NEXT",              // 10
      "?END",              // 11
      "#NEXT",             // 12
      "終わり",            // 13
      "/",                 // 14
  };
  kabtest::TempDir dir;
  kabtest::RunResult r = Compile(dir, SjisLines(source), {"ab", "300"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, SjisLines({kBanner[0], kBanner[1], kBanner[2], "novel.KAB, novel.KAJ の作成中...",
                              "タイトル名 : テスト", "バージョン : 1.05", kRule,
                              "警告 : \">\" が使用されています。 -- 第7行", "ブロック : START", ">WAV=x.wav",
                              "行数 : 14", "ブロック数 : 2", "パスワードの設定中...",
                              "ジャンプ先をチェックしています...", "ユーザーファイルの作成中...", kRule,
                              "正常に終了しました。"}));

  // Block START at offset 0: 14 + 14 + 4 * 5 = 48 bytes of records.
  std::string kab = Byte(13) + Sjis("こんにちは %1") + Byte(13) + ">WAV=%P%x.wav" + Byte(4) + "?001" + Byte(4) +
                    Sjis("はい") + Byte(4) + "NEXT" + Byte(4) + "?END";
  // Block NEXT at offset 48: 7 + 2 bytes; KABALTER at 57.
  kab += Byte(6) + Sjis("終わり") + Byte(1) + "/";
  // Variable section, 93 bytes: %1 with an empty initial value, eight undefined variables, the title.
  kab += Byte(4) + Sjis("名前") + Byte(0);
  for (int i = 0; i < 16; ++i) kab += Byte(4) + "????";
  kab += Byte(6) + Sjis("テスト");
  // KABPASS at 150. Password "ab" (97, 98), key 300: ((1 + 300) mod 97) + 1 = 11, ((2 + 300) mod 98) + 1 = 9.
  kab += Byte(2) + Byte(11) + Byte(9);
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), kab);

  const std::string z = Byte(0);
  std::string kaj = Byte(5) + "START" + z + z + z + z + z + z + z;
  kaj += Byte(4) + "NEXT" + z + z + z + z + Byte(48) + z + z + z;
  kaj += Byte(6) + "KABVER" + z + z + Byte(0x89) + Byte(0x4E) + z + z;  // 20105 = 20000 + 105
  kaj += Byte(8) + "KABALTER" + Byte(57) + z + z + z;
  kaj += Byte(7) + "KABPASS" + z + Byte(150) + z + z + z;
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kaj"), kaj);

  Lines user = {"テスト", "KABSTART", "名前", ""};
  for (int i = 0; i < 16; ++i) user.push_back("????");
  for (int i = 0; i < 27; ++i) user.push_back(std::string(37, '0'));
  user.insert(user.end(), {std::string(26, 'A'), "0", "16", "16"});
  ASSERT_EQ(user.size(), 51u);
  for (const char* name : {"novel.D01", "novel.D02", "novel.D03", "novel.D04"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kabtest::ReadFile(dir / name), SjisLines(user));
  }
}

struct RecordCase {
  const char* name;
  Lines source;
  Lines records;  // the story records the source must give, in order
};

TEST(CompilerOutput, StoryRecords) {
  const std::string long_file(250, 'f');
  const std::vector<RecordCase> cases = {
      {"upper-casing",
       {"#A", "!a+", "!ab", "?a=b", "!001", "?a<c001", "!not002", "Hello", "?not001", "yes", "?a=b,Bb", "A", "?end",
        "#Bb", "t", "/"},
       {"!A+", "!AB", "?A=B", "!001", "?A<C001", "!NOT002", "Hello", "?NOT001", "yes", "?A=B,Bb", "A", "?END", "t",
        "/"}},
      {"path marker",
       {"#A", ">WAV=x.wav", ">BGM=music\\theme.mid", ">BMP=%P%p.bmp", ">bgm=theme.mid", ">prog.exe a", ">COL=16",
        ">FCL=05", "/"},
       {">WAV=%P%x.wav", ">BGM=music\\theme.mid", ">BMP=%P%p.bmp", ">bgm=theme.mid", ">prog.exe a", ">COL=16",
        ">FCL=05", "/"}},
      // Inserting the marker would make 258 bytes: the record keeps the first 255.
      {"path marker on a full line", {"#A", ">WAV=" + long_file, "/"},
       {">WAV=%P%" + long_file.substr(0, 247), "/"}},
      {"empty lines",
       {"", "#A", "", "t", "", "?001", "", "cap", "", "B", "", "?END", "", "#B", "?001", "", "/"},
       {" ", "t", " ", "?001", "cap", "B", "?END", "?001", "/"}},
      {"jump section after a choice list and after an end line",
       {"#A", "t", "?001", "cap", "B", "?END", "?002,B", "?003,A", "B", "#B", "u", "/", "A"},
       {"t", "?001", "cap", "B", "?END", "?002,B", "?003,A", "B", "u", "/", "A"}},
      {"?END added to unclosed choice lists",
       {"#A", "t", "?001", "cap", "B", "#B", "t", "?001", "c", "A"},
       {"t", "?001", "cap", "B", "?END", "t", "?001", "c", "A", "?END"}},
      {"no-wait block", {"#A", "@NOWAIT", "?end", "A"}, {"@NOWAIT", "?END", "A"}},
      {"comments give no record", {";c", "#A", ";c", "t", ";c", "/"}, {"t", "/"}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    kabtest::RunResult r = Compile(dir, SjisLines(c.source));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), Records(c.records) + PlainVariables("novel"));
  }
}

TEST(CompilerOutput, VersionValue) {
  struct Case {
    std::optional<std::string> line;
    std::string value;  // int32 LE
  };
  const std::string z = Byte(0);
  const std::vector<Case> cases = {
      {"VERSION=1.5", Byte(105) + z + z + z},
      {"VERSION=1.50", Byte(150) + z + z + z},
      {"VERSION=1.05", Byte(0x89) + Byte(0x4E) + z + z},  // 20105
      {"VERSION=0.00", Byte(0x20) + Byte(0x4E) + z + z},  // 20000
      {"VERSION=99.99", Byte(0x0F) + Byte(0x27) + z + z},  // 9999
      {std::nullopt, Byte(0x10) + Byte(0x27) + z + z},  // 10000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.value_or("no version"));
    Lines source = {"#A", "t", "/"};
    if (c.line) source.insert(source.begin(), *c.line);
    kabtest::TempDir dir;
    ASSERT_EQ(Compile(dir, SjisLines(source)).exit_code, 0);
    // Without a password the index ends with KABALTER.
    std::string kaj = Byte(1) + "A" + std::string(7, '\0') + z + z + z + z;
    kaj += Byte(6) + "KABVER" + z + z + c.value;
    kaj += Byte(8) + "KABALTER" + Byte(4) + z + z + z;
    EXPECT_EQ(kabtest::ReadFile(dir / "novel.kaj"), kaj);
  }
}

TEST(CompilerOutput, VariableSectionAndUserData) {
  const Lines source = {
      "TITLE=My Novel",
      "%2=a,b,c",
      "%3=abcdefghijklmnopq,12345678901234567",
      "%4=????,v",
      "%4=p,q",
      "%5=;p,;v",
      "%9=名前,",
      "#A",
      "t",
      "/",
  };
  kabtest::TempDir dir;
  kabtest::RunResult r = Compile(dir, SjisLines(source));
  EXPECT_EQ(r.exit_code, 0);
  // Prompt and value of %1 to %9, each cut to 16 bytes, then the title.
  const Lines variables = {"????", "????", "a", "b,c", "abcdefghijklmnop", "1234567890123456", "p", "q",
                           ";p", ";v", "????", "????", "????", "????", "????", "????", "名前", ""};
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), Records({"t", "/"}) + Records(variables) + Rec("My Novel"));
  Lines user = {"My Novel", "KABSTART"};
  user.insert(user.end(), variables.begin(), variables.end());
  for (int i = 0; i < 27; ++i) user.push_back(std::string(37, '0'));
  user.insert(user.end(), {std::string(26, 'A'), "0", "16", "16"});
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.D03"), SjisLines(user));
}

// The title keeps at most 248 bytes of its line.
TEST(CompilerOutput, LongTitle) {
  const std::string title(249, 'T');
  kabtest::TempDir dir;
  ASSERT_EQ(Compile(dir, "TITLE=" + title + "\r\n#A\r\nt\r\n/\r\n").exit_code, 0);
  std::string variables;
  for (int i = 0; i < 18; ++i) variables += Rec("????");
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), Records({"t", "/"}) + variables + Rec(title.substr(0, 248)));
  std::string user = kabtest::ReadFile(dir / "novel.D01");
  EXPECT_EQ(user.substr(0, user.find("\r\n")), title.substr(0, 248));
}

// Byte i of the record is ((i + key) mod P[i]) + 1; the values below are worked out by hand.
TEST(CompilerOutput, PasswordRecord) {
  struct Case {
    const char* name;
    Lines args;
    std::optional<std::string> default_key;
    std::string record;
  };
  const std::vector<Case> cases = {
      {"a key given", {"ab", "300"}, std::nullopt, Byte(2) + Byte(11) + Byte(9)},
      {"the lowest key", {"ab", "256"}, std::nullopt, Byte(2) + Byte(64) + Byte(63)},
      {"the highest key", {"ab", "32000"}, std::nullopt, Byte(2) + Byte(89) + Byte(55)},
      {"the password as typed, no case folding", {"AB", "300"}, std::nullopt, Byte(2) + Byte(42) + Byte(39)},
      {"a record beginning with \";\" is written like any other", {"Q", "300"}, std::nullopt, Byte(1) + ";"},
      {"no key: the fixed default 4649", {"ab"}, std::nullopt, Byte(2) + Byte(92) + Byte(46)},
      {"no key: the KAB_DEFAULT_KEY setting", {"ab"}, "300", Byte(2) + Byte(11) + Byte(9)},
      {"no key: another setting", {"ab"}, "777", Byte(2) + Byte(3) + Byte(94)},
      {"a key given wins over the setting", {"ab", "1000"}, "300", Byte(2) + Byte(32) + Byte(23)},
  };
  const std::string z = Byte(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    ASSERT_EQ(Compile(dir, SjisLines({"#A", "t", "/"}), c.args, c.default_key).exit_code, 0);
    EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), Records({"t", "/"}) + PlainVariables("novel") + c.record);
    // KABALTER at 4, KABPASS after the 4 + 18 * 5 + 6 bytes of the variable section.
    std::string tail = Byte(8) + "KABALTER" + Byte(4) + z + z + z + Byte(7) + "KABPASS" + z + Byte(100) + z + z + z;
    std::string kaj = kabtest::ReadFile(dir / "novel.kaj");
    ASSERT_EQ(kaj.size(), 4u * 13u);
    EXPECT_EQ(kaj.substr(26), tail);
  }
}

// Compiling again replaces saved progress with fresh user data files.
TEST(CompilerOutput, RecompilingReplacesUserData) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.D02", "saved progress\r\n");
  ASSERT_EQ(Compile(dir, SjisLines({"TITLE=T", "#A", "t", "/"})).exit_code, 0);
  Lines user = {"T", "KABSTART"};
  for (int i = 0; i < 18; ++i) user.push_back("????");
  for (int i = 0; i < 27; ++i) user.push_back(std::string(37, '0'));
  user.insert(user.end(), {std::string(26, 'A'), "0", "16", "16"});
  for (const char* name : {"novel.D01", "novel.D02", "novel.D03", "novel.D04"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kabtest::ReadFile(dir / name), SjisLines(user));
  }
}

std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = fs::is_directory(entry) ? "(directory)" : kabtest::ReadFile(entry.path());
  return files;
}

// A run that stops leaves every file of the last good run as it was, and no temporary behind.
TEST(CompilerOutput, AFailedCompileKeepsTheLastGoodNovel) {
  struct Case {
    const char* name;
    std::string source;
    bool slot_in_the_way;  // novel.D03 is a directory, so the run fails at the very end
  };
  const Case cases[] = {
      {"error in the main pass", SjisLines({"#A", "t", "!001"}), false},
      {"error at the end checks", SjisLines({"#A", "t"}), false},
      {"no blocks", SjisLines({"TITLE=T"}), false},
      {"a slot that cannot be written", SjisLines({"#A", "t", "/"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    ASSERT_EQ(Compile(dir, SjisLines({"TITLE=Good", "#A", "good", "/"})).exit_code, 0);
    kabtest::WriteFile(dir / "novel.D01", "saved progress\r\n");
    if (c.slot_in_the_way) {
      fs::remove(dir / "novel.D03");
      fs::create_directory(dir / "novel.D03");
    }
    kabtest::WriteFile(dir / "novel.txt", c.source);
    const std::map<std::string, std::string> before = Files(dir.path());
    kabtest::RunResult r = kabtest::RunCompiler(dir.path(), {"novel.txt"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(Files(dir.path()), before);
  }
}

// A killed compile's temporaries (names as the safe write makes them, no writer holding their lock)
// are removed by the next compile; a temporary another live writer holds stays, and so do files
// that only look alike.
TEST(CompilerOutput, TheNextCompileRemovesADeadCompilesTemporaries) {
  kabtest::TempDir dir;
  const std::vector<std::string> dead = {"novel.kab.Ab3dE9.tmp", "novel.kaj.zzzzzz.tmp", "novel.D01.000000.tmp"};
  for (const std::string& name : dead) kabtest::WriteFile(dir / name, std::string(4096, 'x'));
  kabtest::WriteFile(dir / "novel.kab.live01.tmp", "held");
  kabtest::WriteFile(dir / "novel.kab.notes.tmp", "mine");
  const int held = ::open((dir / "novel.kab.live01.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  kabtest::WriteFile(dir / "novel.txt", SjisLines({"#A", "t", "/"}));
  EXPECT_EQ(kabtest::RunCompiler(dir.path(), {"novel.txt"}).exit_code, 0);
  for (const std::string& name : dead) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / "novel.kab.live01.tmp"));
  EXPECT_TRUE(fs::exists(dir / "novel.kab.notes.tmp"));
  ::close(held);
}

// Jump mismatches end with 0 and write, as they always did.
TEST(CompilerOutput, AJumpMismatchStillWrites) {
  kabtest::TempDir dir;
  ASSERT_EQ(Compile(dir, SjisLines({"#A", "old", "/"})).exit_code, 0);
  kabtest::RunResult r = Compile(dir, SjisLines({"#A", "t", "?END", "NOWHERE"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab").substr(0, 2), Rec("t"));
  EXPECT_EQ(Files(dir.path()).size(), 7u);
}

// --keep-slots leaves the slots that exist and writes the missing ones fresh.
TEST(CompilerOutput, KeepSlotsLeavesExistingSlots) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.D01", "saved progress\r\n");
  kabtest::WriteFile(dir / "novel.D03", "more progress\r\n");
  ASSERT_EQ(Compile(dir, SjisLines({"TITLE=T", "#A", "t", "/"}), {"--keep-slots"}).exit_code, 0);
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.D01"), "saved progress\r\n");
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.D03"), "more progress\r\n");
  const std::string fresh = kabtest::ReadFile(dir / "novel.D02");
  EXPECT_EQ(fresh.substr(0, fresh.find("\r\n")), "T");
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.D04"), fresh);
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), Records({"t", "/"}) + PlainVariables("T"));
}

// The .kaj keeps 32-bit offsets and the report a 32-bit line count: a source past 2 GiB stops with
// an error at the first record or line that would not fit (limits made small here).
TEST(CompilerOutput, ASourceTooLargeForTheOffsetsStops) {
  const std::vector<std::string> source = {"#A", "一", "二", "三", "?END", "A"};
  struct Case {
    const char* name;
    kab::CompileLimits limits;
    int exit_code;
    std::string report_tail;  // UTF-8
  };
  auto report = [](const std::string& number, const std::string& line) {
    return "*** 第" + number + "行でエラーが発生しました。\r\n*** ブロック : A\r\n" +
           "*** ソースファイルが大きすぎます。(>2GB) (Stage : 2)\r\n---\r\n" + line + "\r\n---\r\n" +
           "*** 生成されたKABファイルは絶対に使用しないで下さい.\r\n";
  };
  const std::vector<Case> cases = {
      {"the records pass the offsets", {kab::kReservedPartBytes + 4, INT32_MAX}, 255, report("3", "二")},
      // The last line counted is the one reported.
      {"the lines pass the count", {INT32_MAX, 2}, 255, report("2", "一")},
      {"exactly as many lines as fit", {INT32_MAX, 6}, 0, "正常に終了しました。\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", kabtest::SjisLines(source));
    kabtest::InDirectory here(dir.path());
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    EXPECT_EQ(kab::RunKabmaker({"novel.txt"}, console, c.limits), c.exit_code);
    const std::string tail = kabtest::Sjis(c.report_tail);
    EXPECT_TRUE(console.captured().ends_with(tail)) << console.captured();
  }
}

}  // namespace
