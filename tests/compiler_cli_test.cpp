// KABMAKER run as a program: command line, key numbers, file naming, reading of the source and the
// exit codes. Every expected console text is written out here and compared whole.
#include <algorithm>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;
using kabtest::SjisLines;
using Lines = std::vector<std::string>;

const Lines& kBanner = kabtest::kCompilerBanner;
using kabtest::kRule;
const std::string kKeyMessage = "鍵数字には 256 ～ 32000 の整数を指定してください.";
const std::string kSource = "#A\r\nt\r\n/\r\n";

kabtest::RunResult RunKabmaker(const fs::path& cwd, const Lines& args,
                               std::optional<std::string> default_key = std::nullopt) {
  return kabtest::RunCompiler(cwd, args, default_key);
}

std::string BannerAnd(const Lines& lines) {
  Lines all = kBanner;
  all.insert(all.end(), lines.begin(), lines.end());
  return SjisLines(all);
}

// Console output of a clean run of a novel without TITLE= line and without warnings.
std::string CleanRun(const std::string& stem, const std::string& title, int lines, int blocks, bool password) {
  Lines all = {stem + ".KAB, " + stem + ".KAJ の作成中...", "行数 : " + std::to_string(lines),
               "ブロック数 : " + std::to_string(blocks), "自動設定タイトル : " + title};
  if (password) all.push_back("パスワードの設定中...");
  all.insert(all.end(), {"ジャンプ先をチェックしています...", "ユーザーファイルの作成中...", kRule, "正常に終了しました。"});
  return BannerAnd(all);
}

std::string Rec(const std::string& ascii) { return std::string(1, static_cast<char>(ascii.size())) + ascii; }

// The compiled kSource without a password, titled automatically.
std::string PlainKab(const std::string& title) {
  std::string all = Rec("t") + Rec("/");
  for (int i = 0; i < 18; ++i) all += Rec("????");
  return all + Rec(title);
}

std::vector<fs::path> Listing(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CompilerCli, NoArgumentPrintsUsage) {
  kabtest::TempDir dir;
  kabtest::RunResult r = RunKabmaker(dir.path(), {});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, BannerAnd({"使用方法 : KABMAKER ソースファイル名 [パスワード] [鍵数字]"}));
}

// The key number is checked before the source is opened, so a missing source shows the order.
TEST(CompilerCli, BadKeyNumbers) {
  struct Case {
    const char* name;
    Lines args;
  };
  const Case cases[] = {
      {"one below the lowest", {"missing.txt", "pw", "255"}},
      {"one above the highest", {"missing.txt", "pw", "32001"}},
      {"far above", {"missing.txt", "pw", "40000"}},
      {"negative", {"missing.txt", "pw", "-300"}},
      {"not a number", {"missing.txt", "pw", "abc"}},
      {"checked with an empty password too", {"missing.txt", "", "255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    kabtest::RunResult r = RunKabmaker(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BannerAnd({kKeyMessage}));
  }
}

TEST(CompilerCli, KeyNumbersAtTheLimits) {
  for (const char* key : {"256", "32000"}) {
    SCOPED_TRACE(key);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", kSource);
    kabtest::RunResult r = RunKabmaker(dir.path(), {"novel.txt", "pw", key});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, CleanRun("novel", "novel", 3, 1, true));
  }
}

TEST(CompilerCli, MissingSource) {
  kabtest::TempDir dir;
  kabtest::RunResult r = RunKabmaker(dir.path(), {"xx.txt"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, BannerAnd({"xx.txtは存在しません."}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A source that is there but cannot be read is not reported as missing: the report gives the
// reason. A device or a FIFO is no source, and is refused before a byte is read (/dev/zero once
// filled memory until bad_alloc, a FIFO waited for a writer for good).
TEST(CompilerCli, SourceThatIsNoReadableFile) {
  kabtest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.txt");
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "/dev/zero を読み込めません : Not a regular file"},
      {"fifo.txt", "fifo.txt を読み込めません : Not a regular file"},
      {"folder.txt", "folder.txt を読み込めません : Is a directory"},
  };
  for (const auto& [source, report] : cases) {
    SCOPED_TRACE(source);
    kabtest::RunResult r = RunKabmaker(dir.path(), {source});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BannerAnd({report}));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// An extension is reserved when its first two letters, in either case, are "KA" or "D0".
TEST(CompilerCli, ReservedExtensions) {
  struct Case {
    const char* what;
    const char* name;
  };
  const Case cases[] = {
      {"the record file", "novel.KAB"},
      {"the index, in lower case", "novel.kaj"},
      {"a slot", "novel.D01"},
      {"anything after D0", "novel.d0x"},
      {"the two letters alone", "novel.Ka"},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / name, kSource);
    kabtest::RunResult r = RunKabmaker(dir.path(), {name});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BannerAnd({std::string(name) + "は予約された拡張子のため使用できません."}));
    EXPECT_EQ(kabtest::ReadFile(dir / name), kSource);
    EXPECT_EQ(Listing(dir.path()), std::vector<fs::path>{name});
  }
}

TEST(CompilerCli, OutputNamesFollowTheStem) {
  struct Case {
    std::string arg;
    std::string source;   // where the source lies, under the working directory
    std::string printed;  // the stem as the creation line shows it
    std::string outputs;  // the stem of the files written, under the working directory
  };
  const std::vector<Case> cases = {
      {"novel", "novel", "novel", "novel"},
      {"novel.txt.bak", "novel.txt.bak", "novel", "novel"},
      {"./novel.txt", "novel.txt", "./novel", "novel"},
      {"dir.x/novel.txt", "dir.x/novel.txt", "dir.x/novel", "dir.x/novel"},
      {"dir.x/novel", "dir.x/novel", "dir.x/novel", "dir.x/novel"},
      {"sub\\novel.txt", "sub/novel.txt", "sub\\novel", "sub/novel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    kabtest::TempDir dir;
    fs::create_directories((dir / c.source).parent_path());
    kabtest::WriteFile(dir / c.source, kSource);
    kabtest::RunResult r = RunKabmaker(dir.path(), {c.arg});
    EXPECT_EQ(r.exit_code, 0);
    // The automatic title is the stem after its last separator.
    EXPECT_EQ(r.out, CleanRun(c.printed, "novel", 3, 1, false));
    EXPECT_EQ(kabtest::ReadFile(dir / (c.outputs + ".kab")), PlainKab("novel"));
    EXPECT_TRUE(fs::exists(dir / (c.outputs + ".kaj")));
    for (const char* slot : {".D01", ".D02", ".D03", ".D04"}) {
      std::string user = kabtest::ReadFile(dir / (c.outputs + slot));
      EXPECT_EQ(user.substr(0, user.find("\r\n")), "novel") << slot;
    }
  }
}

TEST(CompilerCli, AbsolutePathSource) {
  kabtest::TempDir dir;
  fs::create_directories(dir / "work");
  kabtest::WriteFile(dir / "work" / "STORY.TXT", kSource);
  const std::string stem = (dir / "work" / "STORY").string();
  kabtest::RunResult r = RunKabmaker(dir.path(), {stem + ".TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CleanRun(stem, "STORY", 3, 1, false));
  EXPECT_EQ(kabtest::ReadFile(dir / "work" / "STORY.kab"), PlainKab("STORY"));
  for (const char* name : {"STORY.kaj", "STORY.D01", "STORY.D02", "STORY.D03", "STORY.D04"})
    EXPECT_TRUE(fs::exists(dir / "work" / name)) << name;
}

TEST(CompilerCli, InvalidDefaultKeySetting) {
  for (const char* setting : {"12", "abc"}) {
    SCOPED_TRACE(setting);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", kSource);
    kabtest::RunResult r = RunKabmaker(dir.path(), {"novel.txt", "ab"}, setting);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BannerAnd({"環境変数 KAB_DEFAULT_KEY には 256 ～ 32000 の整数を指定してください."}));
  }
}

TEST(CompilerCli, DefaultKeySettingChangesThePasswordRecord) {
  auto password_record = [](std::optional<std::string> setting) {
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", kSource);
    EXPECT_EQ(RunKabmaker(dir.path(), {"novel.txt", "ab"}, setting).exit_code, 0);
    std::string kab = kabtest::ReadFile(dir / "novel.kab");
    return kab.substr(kab.size() - 3);
  };
  // "ab" is 97, 98: key 300 gives 301 mod 97 + 1 = 11 and 302 mod 98 + 1 = 9;
  // key 4649 gives 4650 mod 97 + 1 = 92 and 4651 mod 98 + 1 = 46.
  EXPECT_EQ(password_record("300"), std::string("\x02\x0b\x09", 3));
  EXPECT_EQ(password_record(std::nullopt), std::string("\x02\x5c\x2e", 3));
}

TEST(CompilerCli, LineEndsAreEquivalent) {
  const Lines lines = {"TITLE=T", "#A", "t", "", "?001", "cap", "A", "?END"};
  auto join = [&](const std::string& end) {
    std::string all;
    for (const std::string& line : lines) all += line + end;
    return all;
  };
  auto compile = [](const std::string& source) {
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", source);
    kabtest::RunResult r = RunKabmaker(dir.path(), {"novel.txt"});
    EXPECT_EQ(r.exit_code, 0);
    return r.out + "|" + kabtest::ReadFile(dir / "novel.kab") + "|" + kabtest::ReadFile(dir / "novel.kaj");
  };
  const std::string reference = compile(join("\r\n"));
  EXPECT_NE(reference.find(Rec(" ")), std::string::npos);
  EXPECT_EQ(compile(join("\n")), reference);
  EXPECT_EQ(compile(join("\r")), reference);
  EXPECT_EQ(compile(join("\r\n").substr(0, join("\r\n").size() - 2)), reference);
  // 0x1A ends the file.
  EXPECT_EQ(compile(join("\r\n") + "\x1a#B\r\nx\r\n"), reference);
}

TEST(CompilerCli, OverLongLineKeepsItsFirst255Bytes) {
  const std::string kept(255, 'a');
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", "#A\r\n" + kept + std::string(45, 'b') + "\r\n/\r\n");
  kabtest::RunResult r = RunKabmaker(dir.path(), {"novel.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, BannerAnd({"novel.KAB, novel.KAJ の作成中...", kRule, "警告 : 文字数が230を超えています。 -- 第2行",
                              "ブロック : A", kept, "行数 : 3", "ブロック数 : 1", "自動設定タイトル : novel",
                              "ジャンプ先をチェックしています...", "ユーザーファイルの作成中...", kRule,
                              "正常に終了しました。"}));
  std::string kab = Rec(kept) + Rec("/");
  for (int i = 0; i < 18; ++i) kab += Rec("????");
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab"), kab + Rec("novel"));
}

// --strict and KAB_STRICT=1 turn what an author must fix (a jump to no block, a line cut) into exit
// status 1, the novel written all the same and the report unchanged; a clean novel still gives 0.
TEST(CompilerCli, StrictExitsWithOneOnFindings) {
  const std::string clean = "#A\r\nt\r\n?000\r\ngo\r\nA\r\n?END\r\n";
  const std::string misspelled = "#A\r\nt\r\n?000\r\ngo\r\nAA\r\n?END\r\n";
  const std::string cut = "#A\r\n" + std::string(300, 'a') + "\r\n/\r\n";
  struct Case {
    const char* name;
    const std::string& source;
    std::vector<std::string> args;
    std::optional<std::string> setting;
    int exit_code;
  };
  const Case cases[] = {
      {"classic: a mismatch exits 0", misspelled, {"novel.txt"}, std::nullopt, 0},
      {"--strict: a mismatch exits 1", misspelled, {"--strict", "novel.txt"}, std::nullopt, 1},
      {"KAB_STRICT=1: a mismatch exits 1", misspelled, {"novel.txt"}, "1", 1},
      {"KAB_STRICT=0", misspelled, {"novel.txt"}, "0", 0},
      {"--strict: a line cut exits 1", cut, {"--strict", "novel.txt"}, std::nullopt, 1},
      {"--strict: a clean novel exits 0", clean, {"--strict", "novel.txt"}, std::nullopt, 0},
      {"KAB_STRICT=yes is refused", clean, {"novel.txt"}, "yes", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    kabtest::WriteFile(dir / "novel.txt", c.source);
    kabtest::RunResult r = kabtest::RunCompiler(dir.path(), c.args, std::nullopt, c.setting);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    if (c.exit_code == 255) {
      EXPECT_EQ(r.out, BannerAnd({"環境変数 KAB_STRICT には 0 か 1 を指定してください."}));
      continue;
    }
    EXPECT_EQ(r.out, kabtest::RunCompiler(dir.path(), {"novel.txt"}).out) << "the report is the classic one";
    EXPECT_TRUE(fs::exists(dir / "novel.kab"));
  }
}

// Creating novel.kab fails when a directory holds that name (permissions do not stop root).
TEST(CompilerCli, OutputThatCannotBeCreated) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", kSource);
  fs::create_directory(dir / "novel.kab");
  kabtest::RunResult r = RunKabmaker(dir.path(), {"novel.txt"});
  EXPECT_EQ(r.exit_code, 255);
  const std::string all = r.out + r.err;
  EXPECT_EQ(all.find(Sjis("正常に終了しました。")), std::string::npos);
  EXPECT_NE(all.find("novel.kab"), std::string::npos) << all;
}

}  // namespace
