// KABMAKER run as a program: every error and warning of the main pass and the end checks, the
// stage it reports, the stage moves between line kinds, and the warnings of the jump check.
// Every expected console text is written out here and compared whole.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::SjisLines;
using Lines = std::vector<std::string>;

// Bound by reference to the shared kabtest banner, so the expected texts here follow the one
// definition.
const Lines& kBanner = kabtest::kCompilerBanner;
using kabtest::kRule;
// Built from the stem of the source, so it holds only while CompileLines writes the source as
// novel.txt.
const std::string kCreating = "novel.KAB, novel.KAJ の作成中...";

// Console output is compared whole, so these constants must match the program to the last
// character. The mixed endings belong to the messages: some close with "。", some with ".", and
// kEndMissing with no mark. Evening them out would break the tests.
const std::string kHashMisplaced = "\"#\" の場所が異常です。";
// Reported from two places: by the main pass when a block line follows an "?END" that still waits
// for its target (stage 40), and by the end checks when the source stops inside an open block.
const std::string kPreviousOpen = "直前のブロックが終了していません。";
const std::string kEndMissing = "\"?end\" が存在しません";
const std::string kTooManyBlocks = "ブロックが多すぎます。(>6800)";
// Used for jump targets as well as block lines. The length is counted in bytes of the encoded
// source: five hiragana are ten bytes and are refused, although they are fewer than eight
// characters.
const std::string kNameTooLong = "ブロック名は半角8文字以内です。";
const std::string kNameMissing = "ブロック名を記述してください。";
const std::string kNameUsed = "このブロック名は既に使用済みです.";
// Applies to names that begin with upper-case "KAB": "#KAB" and "#KABX" are refused, while "#kabx"
// compiles.
const std::string kNameReserved = "予約されたブロック名なので使用できません。";
const std::string kBangMisplaced = "\"!\" の場所が異常です。";
const std::string kBangSyntax = "\"!\" の文法エラーです。";
const std::string kFlagZero = "000番のフラグは操作できません。";
const std::string kPercentSyntax = "\"%\" の文法エラーです。";
const std::string kVariableSet = "この文字列変数は既に設定済みです。";
const std::string kTitleSet = "タイトルは既に指定されています。";
const std::string kVersionBad = "バージョン指定が誤っています。";
const std::string kVersionSet = "バージョンは既にセットされています。";
const std::string kNoTextHere = "ここにはテキストを記述できません。";
const std::string kUnitsNeeded = "\"?\" の後にはフラグまたはカウンタ指定が必要です。";
const std::string kQuestionMisplaced = "\"?\" の場所が異常です。";
const std::string kQuestionSyntax = "\"?\" の文法エラーです。";
const std::string kCommaNeeded = "ジャンプ先をカンマで区切って指定してください。";
const std::string kTooManyChoices = "選択肢の数が多すぎます (>12).";
// A warning, not an error: choices seven to twelve compile with this one message, and the
// thirteenth is refused with kTooManyChoices.
const std::string kSevenChoices = "選択肢が７つ以上あります。";
const std::string kChoicesAndJump = "選択肢と\"?END\"以後のジャンプ指定が併存しています。";
const std::string kCommandInCondition = "条件設定中のため \">\" 文は記述できません。";
const std::string kCommandMisplaced = "\">\" の場所が異常です。";
const std::string kColourBad = "色の設定のエラーです。";
const std::string kCommandUsed = "\">\" が使用されています。";
const std::string kSlashSyntax = "\"/\" の文法エラーです。";
const std::string kTextInCondition = "条件設定中のためテキストを記述できません。";
const std::string kNowaitMisplaced = "@NOWAIT命令が不正な位置にあります.";
const std::string kNowaitNoEnd = "@NOWAIT命令の後の ?END がありません.";
const std::string kVariableBad = "文字列変数が正しく記述されていません。";
const std::string kLineLong = "文字数が230を超えています。";
const std::string kNoBlock = "ブロックが１つもありません.";
const std::string kUnknownTarget = "存在しないブロック名をジャンプ先に指定しています。";

// Concatenates in the order given. A single line has to be wrapped in braces to count as a part,
// as {kCreating} is.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Takes the prefix by value, so the shared kStage constants stay unchanged when a case adds its
// line to one of them.
Lines At(Lines prefix, const std::string& line) {
  prefix.push_back(line);
  return prefix;
}

// The caller owns the directory, because it still has to look for the output files after the run.
// The fixed source name also gives the "novel" in kCreating and in the automatic title.
kabtest::RunResult CompileLines(const kabtest::TempDir& dir, const Lines& source) {
  kabtest::WriteFile(dir / "novel.txt", SjisLines(source));
  return kabtest::RunCompiler(dir.path(), {"novel.txt"});
}

// Builds the report that ends a failed run. The stage is the one the program is in when it
// reports, which is not always the stage before the offending line, since some checkers move on
// before they check.
Lines ErrorReport(int line, const std::optional<std::string>& block, const std::string& message, int stage,
                  const std::string& current) {
  Lines report = {"*** 第" + std::to_string(line) + "行でエラーが発生しました。"};
  // No value leaves the line out, as before the first block. An empty string still prints the
  // line, with nothing after the colon, which is what a block name of the wrong length gives.
  if (block) report.push_back("*** ブロック : " + *block);
  report.push_back("*** " + message + " (Stage : " + std::to_string(stage) + ")");
  report.insert(report.end(), {"---", current, "---", "*** 生成されたKABファイルは絶対に使用しないで下さい."});
  return report;
}

// Warnings carry no stage. The text shown is passed separately from the source because the program
// may have upper-cased the line by the time it warns.
Lines Warning(const std::string& message, int line, const std::optional<std::string>& block,
              const std::string& current) {
  Lines report = {kRule, "警告 : " + message + " -- 第" + std::to_string(line) + "行"};
  if (block) report.push_back("ブロック : " + *block);
  report.push_back(current);
  return report;
}

// Unlike Warning, this has no line number, no block line and no source text; the block name stands
// inside the message itself.
Lines Unused(const std::string& name) { return {kRule, "警告 : ブロック" + name + "は使われていません"}; }

// What a successful run prints beyond the fixed lines, grouped by the phase that prints it. The
// cases use designated initialisers, which must follow the order of declaration, so moving a field
// breaks their compilation.
struct Outcome {
  Lines main{};  // printed by the main pass: title and version lines, warnings
  int lines = 0;
  int blocks = 0;
  Lines end{};  // warnings of the end checks
  // The default is the stem of novel.txt. Set it to nullopt when the source gives a title that is
  // not empty, because the program then prints no automatic title line.
  std::optional<std::string> auto_title = "novel";
  Lines jump{};  // warnings of the jump check
  // Changes the closing line only. It goes with unknown jump targets; an unused block warns too
  // but still ends in the normal closing line.
  bool mismatch = false;
};

// Puts the phases in the order the program prints them: main pass, the two counts, end checks,
// automatic title, jump check, user files. A warning put in the wrong field of Outcome therefore
// fails the comparison even if its text is right.
std::string SuccessOutput(const Outcome& o) {
  Lines all = Join({kBanner, {kCreating}, o.main});
  all.push_back("行数 : " + std::to_string(o.lines));
  all.push_back("ブロック数 : " + std::to_string(o.blocks));
  all.insert(all.end(), o.end.begin(), o.end.end());
  if (o.auto_title) all.push_back("自動設定タイトル : " + *o.auto_title);
  all.push_back("ジャンプ先をチェックしています...");
  all.insert(all.end(), o.jump.begin(), o.jump.end());
  all.push_back("ユーザーファイルの作成中...");
  all.push_back(kRule);
  all.push_back(o.mismatch ? "ジャンプ先不整合あり、KABファイルは削除して下さい." : "正常に終了しました。");
  return SjisLines(all);
}

// n choices of one list, each jumping back to block A, after a body.
Lines Choices(int n) {
  Lines source = {"#A", "t"};
  for (int k = 0; k < n; ++k) source.insert(source.end(), {"?001", "c", "A"});
  return source;
}

// Sources that stop in a known stage, so that one more line shows what that stage accepts.
const Lines kStage0 = {"#A"};
// Directly after the block line a condition is a guard; the same "?001" after a body opens a
// choice instead (kStage3).
const Lines kStage1 = {"#A", "?001"};
const Lines kStage2 = {"#A", "t"};
// Choice k runs through stages 3k, 3k + 1 and 3k + 2 for its condition, caption and target, so the
// first uses 3 to 5 and the twelfth ends in stage 38.
const Lines kStage3 = {"#A", "t", "?001"};
const Lines kStage4 = {"#A", "t", "?001", "cap"};
// A complete choice. The source may stop here, with a warning that "?END" is missing, whereas
// stages 3 and 4 are an error at the end of the source.
const Lines kStage5 = {"#A", "t", "?001", "cap", "A"};
const Lines kStage39 = {"#A", "t", "/"};
// After a body "?END" still needs a target, so the block stays open. After a choice list the same
// line closes the block.
const Lines kStage40 = {"#A", "t", "?END"};
const Lines kStage41 = {"#A", "t", "?END", "A"};

// Filled by position in the tables below, so the order of the fields matters.
struct ErrorCase {
  Lines source;
  // Holds title, version and warning lines for errors of the main pass. For the end checks it also
  // holds the counts, which are printed before those checks run.
  Lines before;  // printed between the creation line and the report
  int line;
  std::optional<std::string> block;
  std::string message;
  int stage;
  // The line as the report shows it, which may be upper-cased and so differ from the last line of
  // the source.
  std::string current;
};

// The whole output is compared, so this also proves that nothing is printed after the report: an
// error in the main pass leaves out the counts and every later phase.
void ExpectError(const ErrorCase& c) {
  kabtest::TempDir dir;
  kabtest::RunResult r = CompileLines(dir, c.source);
  EXPECT_EQ(r.exit_code, 255);
  Lines expected = Join({kBanner, {kCreating}, c.before, ErrorReport(c.line, c.block, c.message, c.stage, c.current)});
  EXPECT_EQ(r.out, SjisLines(expected));
  EXPECT_FALSE(fs::exists(dir / "novel.D01")) << "an error report must prevent the user data files";
}

TEST(CompilerMessages, ErrorsOfBlockLines) {
  // The stage shown is still the one before the "#" line, but a name of valid length is already
  // stored when it is checked. "#KAB" after kStage41 is therefore reported in block KAB, not A,
  // and at stage 41.
  const std::vector<ErrorCase> cases = {
      {{"#A", "!001", "#B"}, {}, 3, "A", kHashMisplaced, 0, "#B"},
      {At(kStage1, "#B"), {}, 3, "A", kHashMisplaced, 1, "#B"},
      {At(kStage2, "#B"), {}, 3, "A", kHashMisplaced, 2, "#B"},
      {At(kStage3, "#B"), {}, 4, "A", kHashMisplaced, 3, "#B"},
      {At(kStage4, "#B"), {}, 5, "A", kHashMisplaced, 4, "#B"},
      {At(kStage40, "#B"), {}, 4, "A", kPreviousOpen, 40, "#B"},
      // A name of the wrong length is counted but not stored: the block line of the report is empty.
      {{"#ABCDEFGHI"}, {}, 1, "", kNameTooLong, 99, "#ABCDEFGHI"},
      {{"#あいうえお"}, {}, 1, "", kNameTooLong, 99, "#あいうえお"},
      {At(kStage39, "#ABCDEFGHI"), {}, 4, "", kNameTooLong, 39, "#ABCDEFGHI"},
      {{"#"}, {}, 1, "", kNameMissing, 99, "#"},
      {At(kStage39, "#A"), {}, 4, "A", kNameUsed, 39, "#A"},
      {{"#KABX"}, {}, 1, "KABX", kNameReserved, 99, "#KABX"},
      {{"#A", "t", "?END", "A", "#KAB"}, {}, 5, "KAB", kNameReserved, 41, "#KAB"},
  };
  // The cases have no names, so the index is needed to tell apart those that show the same line,
  // such as the many "#B" ones.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, ErrorsOfOperationLines) {
  // Operations are accepted in stages 0 and 1; the first eight cases go through the other stages.
  // For the order of checks compare the last two cases: "!000-01" ends in the malformed unit and
  // gives the syntax message, "!-01000" ends in flag 000 and gives the flag message.
  const std::vector<ErrorCase> cases = {
      {{"!001"}, {}, 1, std::nullopt, kBangMisplaced, 99, "!001"},
      // The place is checked before the line is upper-cased.
      {At(kStage2, "!a+"), {}, 3, "A", kBangMisplaced, 2, "!a+"},
      {At(kStage3, "!001"), {}, 4, "A", kBangMisplaced, 3, "!001"},
      {At(kStage4, "!001"), {}, 5, "A", kBangMisplaced, 4, "!001"},
      {At(kStage5, "!001"), {}, 6, "A", kBangMisplaced, 5, "!001"},
      {At(kStage39, "!001"), {}, 4, "A", kBangMisplaced, 39, "!001"},
      {At(kStage40, "!001"), {}, 4, "A", kBangMisplaced, 40, "!001"},
      {At(kStage41, "!001"), {}, 5, "A", kBangMisplaced, 41, "!001"},
      {At(kStage0, "!a*"), {}, 2, "A", kBangSyntax, 0, "!A*"},
      {At(kStage0, "!-02"), {}, 2, "A", kBangSyntax, 0, "!-02"},
      {At(kStage0, "!0010"), {}, 2, "A", kBangSyntax, 0, "!0010"},
      {At(kStage0, "!001+002-003"), {}, 2, "A", kBangSyntax, 0, "!001+002-003"},
      {At(kStage0, "!000"), {}, 2, "A", kFlagZero, 0, "!000"},
      // After a guard the operation checker moves to stage 0 before it checks.
      {At(kStage1, "!000"), {}, 3, "A", kFlagZero, 0, "!000"},
      {At(kStage0, "!+001=000"), {}, 2, "A", kFlagZero, 0, "!+001=000"},
      {At(kStage0, "!001*002=000"), {}, 2, "A", kFlagZero, 0, "!001*002=000"},
      // Several offending units: the last one chooses the message.
      {At(kStage0, "!000-01"), {}, 2, "A", kBangSyntax, 0, "!000-01"},
      {At(kStage0, "!-01000"), {}, 2, "A", kFlagZero, 0, "!-01000"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, ErrorsOfHeaderLines) {
  // All of these fail before the first block, hence stage 99 and no block line. A valid TITLE or
  // VERSION line is echoed at once, so cases with a second one list the first in the before
  // column. A "%1=" line prints nothing. Keywords are matched in upper case, so "version=1.5"
  // counts as text.
  const std::vector<ErrorCase> cases = {
      {{"%1=,x"}, {}, 1, std::nullopt, kPercentSyntax, 99, "%1=,x"},
      {{"%1=abc"}, {}, 1, std::nullopt, kPercentSyntax, 99, "%1=abc"},
      {{"%0=a,b"}, {}, 1, std::nullopt, kPercentSyntax, 99, "%0=a,b"},
      {{"%1-a,b"}, {}, 1, std::nullopt, kPercentSyntax, 99, "%1-a,b"},
      {{"%1=a,b", "%1=c,d"}, {}, 2, std::nullopt, kVariableSet, 99, "%1=c,d"},
      {{"TITLE=A", "TITLE=B"}, {"タイトル名 : A"}, 2, std::nullopt, kTitleSet, 99, "TITLE=B"},
      {{"VERSION=1"}, {}, 1, std::nullopt, kVersionBad, 99, "VERSION=1"},
      {{"VERSION=100.0"}, {}, 1, std::nullopt, kVersionBad, 99, "VERSION=100.0"},
      {{"VERSION=1.500"}, {}, 1, std::nullopt, kVersionBad, 99, "VERSION=1.500"},
      {{"VERSION=1.x"}, {}, 1, std::nullopt, kVersionBad, 99, "VERSION=1.x"},
      {{"VERSION=1.5", "VERSION=1.6"}, {"バージョン : 1.5"}, 2, std::nullopt, kVersionSet, 99, "VERSION=1.6"},
      // A malformed second line is a malformed line, not a second version.
      {{"VERSION=1.5", "VERSION=x"}, {"バージョン : 1.5"}, 2, std::nullopt, kVersionBad, 99, "VERSION=x"},
      {{"hello"}, {}, 1, std::nullopt, kNoTextHere, 99, "hello"},
      {{"version=1.5"}, {}, 1, std::nullopt, kNoTextHere, 99, "version=1.5"},
      {{"?001"}, {}, 1, std::nullopt, kQuestionSyntax, 99, "?001"},
      {{">COL=1"}, {}, 1, std::nullopt, kCommandMisplaced, 99, ">COL=1"},
      {{"/"}, {}, 1, std::nullopt, kSlashSyntax, 99, "/"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, ErrorsOfConditionLines) {
  const std::vector<ErrorCase> cases = {
      {At(kStage0, "?0011"), {}, 2, "A", kUnitsNeeded, 0, "?0011"},
      // In a guard "NOT" must already be upper case.
      {At(kStage0, "?not001"), {}, 2, "A", kUnitsNeeded, 0, "?not001"},
      {At(kStage2, "?A*B"), {}, 3, "A", kUnitsNeeded, 2, "?A*B"},
      {At(kStage40, "?0011,A"), {}, 4, "A", kUnitsNeeded, 40, "?0011,A"},
      {At(kStage1, "?002"), {}, 3, "A", kQuestionMisplaced, 1, "?002"},
      // After a body the whole line is upper-cased before it is checked.
      {At(kStage2, "?001,go"), {}, 3, "A", kQuestionSyntax, 2, "?001,GO"},
      {At(kStage0, "?001,B"), {}, 2, "A", kQuestionSyntax, 0, "?001,B"},
      {At(kStage3, "?002"), {}, 4, "A", kQuestionSyntax, 3, "?002"},
      {At(kStage41, "?001"), {}, 5, "A", kQuestionSyntax, 41, "?001"},
      {At(kStage40, "?001"), {}, 4, "A", kCommaNeeded, 40, "?001"},
      {At(kStage4, "?002"), {}, 5, "A", kCommaNeeded, 4, "?002"},
      {At(kStage40, "?001,ABCDEFGHI"), {}, 4, "A", kNameTooLong, 40, "?001,ABCDEFGHI"},
      {At(kStage40, "?001,"), {}, 4, "A", kNameMissing, 40, "?001,"},
      {At(Choices(12), "?001"), Warning(kSevenChoices, 21, "A", "?001"), 39, "A", kTooManyChoices, 38, "?001"},
      // Each block counts its choices from one: the second choice's caption in B is stage 7.
      {Join({Choices(7), {"?END", "#B", "t", "?001", "c", "B", "?001", "c", "?002"}}),
       Warning(kSevenChoices, 21, "A", "?001"), 32, "B", kCommaNeeded, 7, "?002"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, ErrorsOfCommandAndEndLines) {
  // Commands are accepted in stages 0 and 2, the end line in stages 1 and 2. Colour 17 is refused
  // here, while ">COL=16" and ">FCL=0" compile in WarningsAndAcceptedLines.
  const std::vector<ErrorCase> cases = {
      {At(kStage1, ">COL=1"), {}, 3, "A", kCommandInCondition, 1, ">COL=1"},
      {At(kStage3, ">COL=1"), {}, 4, "A", kCommandMisplaced, 3, ">COL=1"},
      {At(kStage4, ">COL=1"), {}, 5, "A", kCommandMisplaced, 4, ">COL=1"},
      {At(kStage5, ">COL=1"), {}, 6, "A", kCommandMisplaced, 5, ">COL=1"},
      {At(kStage39, ">COL=1"), {}, 4, "A", kCommandMisplaced, 39, ">COL=1"},
      {At(kStage40, ">COL=1"), {}, 4, "A", kCommandMisplaced, 40, ">COL=1"},
      {At(kStage41, ">COL=1"), {}, 5, "A", kCommandMisplaced, 41, ">COL=1"},
      // The command checker moves to stage 2 before it checks the colour.
      {At(kStage0, ">COL=17"), {}, 2, "A", kColourBad, 2, ">COL=17"},
      {At(kStage0, ">FCL=x"), {}, 2, "A", kColourBad, 2, ">FCL=x"},
      {At(kStage0, ">COL="), {}, 2, "A", kColourBad, 2, ">COL="},
      {At(kStage2, ">FCL=-1"), {}, 3, "A", kColourBad, 2, ">FCL=-1"},
      {At(kStage2, "/x"), {}, 3, "A", kSlashSyntax, 2, "/x"},
      {At(kStage0, "/"), {}, 2, "A", kSlashSyntax, 0, "/"},
      {At(kStage3, "/"), {}, 4, "A", kSlashSyntax, 3, "/"},
      {At(kStage4, "/"), {}, 5, "A", kSlashSyntax, 4, "/"},
      {At(kStage5, "/"), {}, 6, "A", kSlashSyntax, 5, "/"},
      {At(kStage39, "/"), {}, 4, "A", kSlashSyntax, 39, "/"},
      {At(kStage40, "/"), {}, 4, "A", kSlashSyntax, 40, "/"},
      {At(kStage41, "/"), {}, 5, "A", kSlashSyntax, 41, "/"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, ErrorsOfTextLines) {
  // The stage decides what a text line is: body in 0 and 2, caption in 3, jump target in 4 and 40.
  // Names are therefore checked for length in 4 and 40 only. Body text moves to stage 2 before its
  // variables are checked, so "%0" after kStage0 reports stage 2. "@NOWAIT" is accepted in stage
  // 0, directly after the block line.
  const std::vector<ErrorCase> cases = {
      {At(kStage1, "t"), {}, 3, "A", kTextInCondition, 1, "t"},
      {At(kStage1, "@NOWAIT"), {}, 3, "A", kTextInCondition, 1, "@NOWAIT"},
      {At(kStage2, "@NOWAIT"), {}, 3, "A", kNowaitMisplaced, 2, "@NOWAIT"},
      // The line after "@NOWAIT" is read at once and upper-cased.
      {{"#A", "@NOWAIT", "next"}, {}, 3, "A", kNowaitNoEnd, 0, "NEXT"},
      {At(kStage5, "more"), {}, 6, "A", kNoTextHere, 5, "more"},
      {At(kStage41, "more"), {}, 5, "A", kNoTextHere, 41, "more"},
      {At(kStage4, "ABCDEFGHI"), {}, 5, "A", kNameTooLong, 4, "ABCDEFGHI"},
      {At(kStage40, "ABCDEFGHI"), {}, 4, "A", kNameTooLong, 40, "ABCDEFGHI"},
      {At(kStage0, "%0"), {}, 2, "A", kVariableBad, 2, "%0"},
      {At(kStage2, "a%"), {}, 3, "A", kVariableBad, 2, "a%"},
      {At(kStage2, "%%1"), {}, 3, "A", kVariableBad, 2, "%%1"},
      {At(kStage2, "%1 and %x"), {}, 3, "A", kVariableBad, 2, "%1 and %x"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

// The end checks report the number and the text of the last line read.
TEST(CompilerMessages, ErrorsOfEndChecks) {
  // Shared by the three cases whose source is a block line and one more line.
  const Lines lines_and_blocks_2 = {"行数 : 2", "ブロック数 : 1"};
  // Stages 5, 39 and 41 are missing because a source may end there. Without a block the error
  // comes before the block count is printed, so the first two cases expect the line count alone.
  const std::vector<ErrorCase> cases = {
      {{}, {"行数 : 0"}, 0, std::nullopt, kNoBlock, 99, ""},
      {{"TITLE=T"}, {"タイトル名 : T", "行数 : 1"}, 1, std::nullopt, kNoBlock, 99, "TITLE=T"},
      {{"#A", "!001"}, lines_and_blocks_2, 2, "A", kPreviousOpen, 0, "!001"},
      {kStage1, lines_and_blocks_2, 2, "A", kPreviousOpen, 1, "?001"},
      {kStage2, lines_and_blocks_2, 2, "A", kPreviousOpen, 2, "t"},
      {kStage3, {"行数 : 3", "ブロック数 : 1"}, 3, "A", kPreviousOpen, 3, "?001"},
      {kStage4, {"行数 : 4", "ブロック数 : 1"}, 4, "A", kPreviousOpen, 4, "cap"},
      {kStage40, {"行数 : 3", "ブロック数 : 1"}, 3, "A", kPreviousOpen, 40, "?END"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].current);
    ExpectError(cases[i]);
  }
}

TEST(CompilerMessages, BlockLineAfterTheLastBlockThatFits) {
  Lines source;
  for (int k = 1; k <= 6800; ++k) {
    std::string digits = std::to_string(k);
    // Padding to four digits gives B0001 to B6800: all different, within eight bytes and not
    // reserved, so no name error can come first.
    source.push_back("#B" + std::string(4 - digits.size(), '0') + digits);
    source.insert(source.end(), {"t", "/"});
  }
  source.push_back("#X");
  kabtest::TempDir dir;
  kabtest::RunResult r = CompileLines(dir, source);
  EXPECT_EQ(r.exit_code, 255);
  // The report may show the 6800th block or no block line at all.
  const std::string with_block =
      SjisLines(Join({kBanner, {kCreating}, ErrorReport(20401, "B6800", kTooManyBlocks, 39, "#X")}));
  const std::string without_block =
      SjisLines(Join({kBanner, {kCreating}, ErrorReport(20401, std::nullopt, kTooManyBlocks, 39, "#X")}));
  // On failure only the last 600 bytes are shown; the size test keeps the subtraction from
  // wrapping round on a shorter output.
  EXPECT_TRUE(r.out == with_block || r.out == without_block) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
}

struct AcceptCase {
  const char* name;
  Lines source;
  Outcome outcome;
};

// Accepted means compiled, not free of warnings. A run with unknown jump targets passes here too:
// it exits with 0 and still writes the user files, and only the closing line tells it apart.
void ExpectAccepted(const AcceptCase& c) {
  SCOPED_TRACE(c.name);
  kabtest::TempDir dir;
  kabtest::RunResult r = CompileLines(dir, c.source);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, SuccessOutput(c.outcome));
  // The last of the four user files; ExpectError looks for the first, D01, to show that none were
  // begun.
  EXPECT_TRUE(fs::exists(dir / "novel.D04"));
}

TEST(CompilerMessages, WarningsAndAcceptedLines) {
  // 240 bytes with the semicolon: comments are ignored as source but still measured.
  const std::string comment240 = ";" + std::string(239, 'c');
  // With text230 this pins the limit: 230 bytes pass in silence and 231 warn.
  const std::string text231(231, 'x');
  const std::string text230(230, 'y');
  std::string nots;
  // 78 times three letters is 234, and "!001" in front makes 238: over 230, so the line warns, yet
  // below the 255 bytes at which a line is cut.
  for (int i = 0; i < 78; ++i) nots += "not";
  // In the first case the warning names block A although the line shown is "#B", because the list
  // is closed before the new block opens. No unused warning follows, as the choice jumps to B. In
  // the empty title case "TITLE=" does not count as a title, so a second TITLE line is still
  // accepted.
  const std::vector<AcceptCase> cases = {
      {"choice list closed by the next block line",
       {"#A", "t", "?001", "cap", "B", "#B", "t", "/"},
       {.main = Warning(kEndMissing, 6, "A", "#B"), .lines = 8, .blocks = 2}},
      {"choice list closed by the end of the source",
       {"#A", "t", "?001", "cap", "A"},
       {.lines = 5, .blocks = 1, .end = Warning(kEndMissing, 5, "A", "A")}},
      {"twelve choices warn once, at the seventh", At(Choices(12), "?END"),
       {.main = Warning(kSevenChoices, 21, "A", "?001"), .lines = 39, .blocks = 1}},
      {"condition line after a choice list", {"#A", "t", "?001", "cap", "A", "?END", "?002,A", "A"},
       {.main = Warning(kChoicesAndJump, 7, "A", "?002,A"), .lines = 8, .blocks = 1}},
      {"text line after an end line", {"#A", "t", "/", "A"},
       {.main = Warning(kChoicesAndJump, 4, "A", "A"), .lines = 4, .blocks = 1}},
      {"command lines other than colours warn, as written",
       {"#A", ">WAV=a.wav", ">bgm=b.mid", ">COL=16", ">FCL=0", "/"},
       {.main = Join({Warning(kCommandUsed, 2, "A", ">WAV=a.wav"), Warning(kCommandUsed, 3, "A", ">bgm=b.mid")}),
        .lines = 6,
        .blocks = 1}},
      {"long lines, comments and header lines included", {comment240, "#A", text230, text231, "/"},
       {.main = Join({Warning(kLineLong, 1, std::nullopt, comment240), Warning(kLineLong, 4, "A", text231)}),
        .lines = 5,
        .blocks = 1}},
      {"the length warning shows the line as the checker left it", {"#A", "!001" + nots, "t", "/"},
       {.main = Warning(kLineLong, 2, "A", "!001" + UpperCase(nots)), .lines = 4, .blocks = 1}},
      {"a guard closes a block with an end line; a guard before an operation",
       {"#A", "?001", "/", "#B", "?NOT002", "!002", "t", "/"},
       {.lines = 8, .blocks = 2, .jump = Unused("B")}},
      {"no-wait block", {"#A", "@NOWAIT", "?end", "A"}, {.lines = 4, .blocks = 1}},
      {"operation forms", {"#A", "!a+", "!ab", "!a0", "!a@", "!+000=001", "!-001=002", "!000+001=002", "!001*002=003",
                           "!001NOT", "t", "/"},
       {.lines = 12, .blocks = 1}},
      {"string variables in text and captions", {"%1=name,", "#A", "%1 and %9", "?001", "%x", "A", "?END"},
       {.lines = 7, .blocks = 1}},
      {"a prompt of ???? leaves the variable undefined", {"%1=????,x", "%1=name,y", "#A", "t", "/"},
       {.lines = 5, .blocks = 1}},
      {"comments and empty lines are ignored in every stage",
       {";", "", "#A", ";", "?001", ";", "", "/"}, {.lines = 8, .blocks = 1}},
      {"lower-case kab is not reserved", {"#kabx", "t", "/"}, {.lines = 3, .blocks = 1}},
      {"an empty title line leaves the title empty", {"TITLE=", "TITLE=B", "#A", "t", "/"},
       {.main = {"タイトル名 : ", "タイトル名 : B"}, .lines = 5, .blocks = 1, .auto_title = std::nullopt}},
      {"an empty title alone gives the automatic title", {"TITLE=", "#A", "t", "/"},
       {.main = {"タイトル名 : "}, .lines = 4, .blocks = 1}},
      {"version with a two-digit minor", {"VERSION=01.05", "#A", "t", "/"},
       {.main = {"バージョン : 1.05"}, .lines = 4, .blocks = 1}},
      {"version with a one-digit minor", {"TITLE=T", "VERSION=1.5", "#A", "t", "/"},
       {.main = {"タイトル名 : T", "バージョン : 1.5"}, .lines = 5, .blocks = 1, .auto_title = std::nullopt}},
  };
  for (const AcceptCase& c : cases) ExpectAccepted(c);
}

TEST(CompilerMessages, JumpCheck) {
  // The jump check runs after the counts but still reports the source line, its block and its
  // text. Unknown targets set mismatch; unused blocks do not. The first block is exempt from the
  // unused warning: where A jumps to C, only B is reported, though nothing jumps to A. The
  // nine-byte target ABCDEFGHX matches block ABCDEFGH after a choice list, while the same length
  // directly after a body's "?END" is an error.
  const std::vector<AcceptCase> cases = {
      {"unknown targets warn once per occurrence",
       {"#A", "t", "?001", "cap", "NOPE", "?002", "%x", "?001,NOPE", "A", "?END"},
       {.lines = 10,
        .blocks = 1,
        .jump = Join({Warning(kUnknownTarget, 5, "A", "NOPE"), Warning(kUnknownTarget, 8, "A", "?001,NOPE")}),
        .mismatch = true}},
      {"the warning names the block that holds the jump",
       {"#A", "t", "?END", "NOPE", "#B", "t", "/"},
       {.lines = 7, .blocks = 2, .jump = Join({Warning(kUnknownTarget, 4, "A", "NOPE"), Unused("B")}), .mismatch = true}},
      {"letter case counts", {"#Start", "t", "?END", "start"},
       {.lines = 4, .blocks = 1, .jump = Warning(kUnknownTarget, 4, "Start", "start"), .mismatch = true}},
      {"a conditional jump alone marks a block used", {"#A", "t", "?END", "?001,B", "A", "#B", "t", "/"},
       {.lines = 8, .blocks = 2}},
      {"a target after ?END alone marks a block used", {"#A", "t", "?END", "B", "#B", "t", "/"},
       {.lines = 7, .blocks = 2}},
      {"unused blocks are reported from the second on", {"#A", "t", "?END", "C", "#B", "t", "/", "#C", "t", "/"},
       {.lines = 10, .blocks = 3, .jump = Unused("B")}},
      {"targets after a block head are checked", {"#A", "?001", "!002", "t", "?END", "NOPE"},
       {.lines = 6, .blocks = 1, .jump = Warning(kUnknownTarget, 6, "A", "NOPE"), .mismatch = true}},
      // The jump check does not take a text line after an end line for a target.
      {"a text line after an end line is not checked", {"#A", "t", "/", "NOPE"},
       {.main = Warning(kChoicesAndJump, 4, "A", "NOPE"), .lines = 4, .blocks = 1}},
      {"nor is a conditional jump after an end line", {"#A", "t", "/", "?001,NOPE", "NOPE"},
       {.main = Warning(kChoicesAndJump, 4, "A", "?001,NOPE"), .lines = 5, .blocks = 1}},
      {"a text line after a choice list is checked", {"#A", "t", "?001", "c", "A", "?END", "NOPE"},
       {.main = Warning(kChoicesAndJump, 7, "A", "NOPE"),
        .lines = 7,
        .blocks = 1,
        .jump = Warning(kUnknownTarget, 7, "A", "NOPE"),
        .mismatch = true}},
      // It is written without a name check; the jump check, like the reader, looks at 8 bytes.
      {"a long target after a choice list names the block of its first 8 bytes",
       {"#A", "t", "?001", "c", "A", "?END", "ABCDEFGHX", "#ABCDEFGH", "t", "/"},
       {.main = Warning(kChoicesAndJump, 7, "A", "ABCDEFGHX"), .lines = 10, .blocks = 2}},
      {"the warning shows the jump as written, not as upper-cased", {"#A", "t", "?END", "?a=b,NOPE", "A"},
       {.lines = 5, .blocks = 1, .jump = Warning(kUnknownTarget, 4, "A", "?a=b,NOPE"), .mismatch = true}},
      {"targets after a no-wait line are checked", {"#A", "@NOWAIT", "?end", "NOPE"},
       {.lines = 4, .blocks = 1, .jump = Warning(kUnknownTarget, 4, "A", "NOPE"), .mismatch = true}},
      {"a condition line after a choice list is a conditional jump",
       {"#A", "t", "?001", "cap", "A", "?END", "?002,NOPE", "A"},
       {.main = Warning(kChoicesAndJump, 7, "A", "?002,NOPE"),
        .lines = 8,
        .blocks = 1,
        .jump = Warning(kUnknownTarget, 7, "A", "?002,NOPE"),
        .mismatch = true}},
  };
  for (const AcceptCase& c : cases) ExpectAccepted(c);
}

}  // namespace
