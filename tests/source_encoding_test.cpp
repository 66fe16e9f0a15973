// Sources saved as UTF-8: which are taken for UTF-8, what the passes then read, and the errors
// that name the line and the character; and KABMAKER compiling them as it compiles Shift-JIS.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/source_encoding.h"
#include "file_io/file_io.h"
#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kab::SourceEncoding;
using kabtest::Sjis;
using kabtest::SjisLines;
using Kind = kab::SourceProblem::Kind;

// Each case decodes a private copy of its bytes and checks two results: the text handed on and the
// converted flag. The flag is not a test for changed bytes. Plain ASCII forced to UTF-8 comes out
// identical and still counts as converted, while the same bytes under kAuto do not.
TEST(DecodeSource, WhatIsTakenForUtf8AndWhatComesOut) {
  struct Case {
    const char* name;
    SourceEncoding encoding;
    std::string source;
    std::string text;  // what the passes read
    bool converted;
  };
  // The literal holds E3 81 82 for あ; its Shift-JIS form, used in the expected texts, is 82 A0.
  const std::string kana = "あ\r\n";  // UTF-8
  // In the 0x1A case the trailing 82 A0 is not valid UTF-8, so if it were examined the source
  // would no longer pass as UTF-8. The expected text also ends before the 0x1A itself.
  const Case cases[] = {
      {"ascii stays", SourceEncoding::kAuto, "#A\r\nt\r\n", "#A\r\nt\r\n", false},
      {"utf-8 converted", SourceEncoding::kAuto, "#A\r\n" + kana, "#A\r\n" + Sjis("あ") + "\r\n", true},
      {"shift-jis stays", SourceEncoding::kAuto, Sjis("#A\r\nあいう\r\n"), Sjis("#A\r\nあいう\r\n"), false},
      // Half-width katakana in Shift-JIS that happen to form no UTF-8 sequence.
      {"half-width kana stays", SourceEncoding::kAuto, "\xB1\xB2\r\n", "\xB1\xB2\r\n", false},
      {"mark alone, ascii", SourceEncoding::kAuto, "\xEF\xBB\xBF#A\r\n", "#A\r\n", true},
      {"mark and utf-8", SourceEncoding::kAuto, "\xEF\xBB\xBF" + kana, Sjis("あ") + "\r\n", true},
      {"forced sjis keeps the mark", SourceEncoding::kSjis, "\xEF\xBB\xBF" + kana, "\xEF\xBB\xBF" + kana, false},
      {"forced utf-8, ascii", SourceEncoding::kUtf8, "#A\r\n", "#A\r\n", true},
      // What follows 0x1A is never read, whatever it holds.
      {"after 0x1A", SourceEncoding::kAuto, kana + "\x1A\x82\xA0", Sjis("あ") + "\r\n", true},
      // 0x5C and 0x7E stay the bytes they were.
      {"backslash and tilde", SourceEncoding::kAuto, "\\~" + kana, "\\~" + Sjis("あ") + "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kab::DecodedSource d = kab::DecodeSource(kab::FileBytes::Copy(c.source), c.encoding);
    // A fatal check: a case with an unexpected problem ends the test, and the cases after it do
    // not run.
    ASSERT_FALSE(d.problem);
    EXPECT_EQ(std::string(d.text.view()), c.text);
    EXPECT_EQ(d.converted, c.converted);
  }
}

TEST(DecodeSource, ProblemsNameTheLineAndTheCharacter) {
  struct Case {
    const char* name;
    SourceEncoding encoding;
    std::string source;
    Kind kind;
    int line;
    std::string character;
    uint32_t code_point;
  };
  const Case cases[] = {
      {"emoji on line 3", SourceEncoding::kAuto, "#A\r\nあ\r\nok 😀\r\n", Kind::kNoShiftJisForm, 3, "😀", 0x1F600},
      {"LF and CR line ends", SourceEncoding::kAuto, "a\nb\rc\r\n\r\né", Kind::kNoShiftJisForm, 5, "é", 0xE9},
      {"marked source", SourceEncoding::kAuto, "\xEF\xBB\xBF" "x\r\n한\r\n", Kind::kNoShiftJisForm, 2, "한", 0xD55C},
      {"forced utf-8, shift-jis text", SourceEncoding::kUtf8, "#A\r\n" + Sjis("あ"), Kind::kNotUtf8, 2, "", 0},
      {"marked, then a bad byte", SourceEncoding::kAuto, "\xEF\xBB\xBF" "a\r\n\xFF", Kind::kNotUtf8, 2, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kab::DecodedSource d = kab::DecodeSource(kab::FileBytes::Copy(c.source), c.encoding);
    // Must be fatal, since the checks below dereference the problem.
    ASSERT_TRUE(d.problem);
    EXPECT_EQ(d.problem->kind, c.kind);
    EXPECT_EQ(d.problem->line_number, c.line);
    EXPECT_EQ(d.problem->character, c.character);
    EXPECT_EQ(d.problem->code_point, c.code_point);
  }
}

// Writes the source bytes unchanged as novel.txt and runs KABMAKER inside dir, so its output files
// land beside the source. The exit code is left for the caller to check.
kabtest::RunResult Compile(const fs::path& dir, const std::string& source,
                           std::optional<std::string> encoding = std::nullopt) {
  kabtest::WriteFile(dir / "novel.txt", source);
  kabtest::RunOptions options;
  options.cwd = dir;
  options.env = {{"KAB_DEFAULT_KEY", std::nullopt}, {"KAB_CONSOLE_ENCODING", std::nullopt},
                 {"KAB_SOURCE_ENCODING", encoding}};
  return kabtest::Run(kabtest::Program("KABMAKER"), {"novel.txt"}, options);
}

// The literals here are already UTF-8, so joining them is enough. The last line gets its CRLF too,
// which keeps the line structure equal to that of SjisLines.
std::string Utf8Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";
  return all;
}

// The same novel saved both ways gives the same report and the same files, the long-line warning
// included: 116 あ are 232 bytes in Shift-JIS (and 348 in UTF-8), 115 are 230.
TEST(Utf8Sources, CompileAsTheirShiftJisTwin) {
  std::string long_line, short_line;
  for (int i = 0; i < 116; ++i) long_line += "あ";
  for (int i = 0; i < 115; ++i) short_line += "あ";
  const std::vector<std::string> lines = {"TITLE=雪の朝", "%1=名前は？,ユイ", "#はじめ", short_line, long_line,
                                          "?000", "外へ", "そと", "?END", "#そと", "「雪だ」%1", "/"};
  kabtest::TempDir sjis_dir, utf8_dir;
  kabtest::RunResult sjis = Compile(sjis_dir.path(), SjisLines(lines));
  kabtest::RunResult utf8 = Compile(utf8_dir.path(), Utf8Lines(lines));
  // The Shift-JIS run is the reference for everything below; without this check two runs failing
  // alike could pass as equal.
  ASSERT_EQ(sjis.exit_code, 0);
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out, sjis.out);
  std::vector<std::string> report = kabtest::kCompilerBanner;
  report.insert(report.end(), {"novel.KAB, novel.KAJ の作成中...", "タイトル名 : 雪の朝", kabtest::kRule,
                               "警告 : 文字数が230を超えています。 -- 第5行", "ブロック : はじめ", long_line,
                               "行数 : 12", "ブロック数 : 2", "ジャンプ先をチェックしています...",
                               "ユーザーファイルの作成中...", kabtest::kRule, "正常に終了しました。"});
  // Pins the reference to a literal report, because comparing the twins alone would miss a mistake
  // common to both.
  EXPECT_EQ(sjis.out, SjisLines(report));
  for (const char* name : {"novel.kab", "novel.kaj", "novel.D01", "novel.D04"})
    EXPECT_EQ(kabtest::ReadFile(utf8_dir / name), kabtest::ReadFile(sjis_dir / name)) << name;
}

TEST(Utf8Sources, ReportsAndSettings) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<std::string> setting;
    int exit_code;
    std::vector<std::string> lines;  // after the banner
  };
  const Case cases[] = {
      {"no shift-jis form", Utf8Lines({"#A", "雪", "☃ snow", "/"}), std::nullopt, 255,
       {"novel.txt の第3行: U+2603 は Shift-JIS にない文字です."}},
      {"not utf-8 when forced", SjisLines({"#A", "雪", "/"}), "utf-8", 255,
       {"novel.txt の第2行: UTF-8 として読めないバイトがあります."}},
      {"invalid setting", Utf8Lines({"#A", "t", "/"}), "latin1", 255,
       {"環境変数 KAB_SOURCE_ENCODING には auto, sjis か utf-8 を指定してください."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kabtest::TempDir dir;
    kabtest::RunResult r = Compile(dir.path(), c.source, c.setting);
    EXPECT_EQ(r.exit_code, c.exit_code);
    std::vector<std::string> all = kabtest::kCompilerBanner;
    all.insert(all.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(r.out, SjisLines(all));
    // The one entry left is novel.txt itself: a refused source or setting must leave no output
    // files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// Forced Shift-JIS compiles the UTF-8 bytes as they stand, as before the setting existed.
TEST(Utf8Sources, ForcedShiftJisReadsTheBytes) {
  kabtest::TempDir dir;
  // Success already shows that nothing was converted, since é has no Shift-JIS form and would be
  // refused as UTF-8. Its bytes C3 and A9 are each a half-width katakana in Shift-JIS, so they
  // pass as text.
  ASSERT_EQ(Compile(dir.path(), Utf8Lines({"#A", "é", "/"}), "sjis").exit_code, 0);
  // Both bytes of é must arrive in the output unchanged.
  EXPECT_EQ(kabtest::ReadFile(dir / "novel.kab").substr(0, 3), "\x02\xC3\xA9");
}

}  // namespace
