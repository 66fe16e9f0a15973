// user_data: the 51-line progress file. Golden fresh files from the compiler and the eraser, the
// flag and counter columns, the resume and colour lines, widths on reading, and save/load.
#include "file_io/file_io.h"
#include "formats/user_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kab {
namespace {

using kabtest::Sjis;

// One line of flags, all clear: 37 columns, a character for each flag.
const std::string kZeros37 = "0000000000000000000000000000000000000";

std::array<Bytes, kVariableCount> Prompts() {
  std::array<Bytes, kVariableCount> p;
  p.fill("????");
  p[0] = Sjis("名前は？");
  p[1] = Sjis("年齢");
  return p;
}

std::array<Bytes, kVariableCount> Values() {
  std::array<Bytes, kVariableCount> v;
  v.fill("????");
  v[0] = Sjis("太郎");
  v[1] = "";
  return v;
}

// The fresh file line by line, as the compiler writes it.
std::vector<std::string> FreshLines() {
  std::vector<std::string> lines = {
      "テスト物語", "KABSTART", "名前は？", "太郎", "年齢", "",
      "????", "????", "????", "????", "????", "????", "????", "????",
      "????", "????", "????", "????", "????", "????",
  };
  for (int r = 0; r < 27; ++r) lines.push_back(kZeros37);
  lines.push_back("AAAAAAAAAAAAAAAAAAAAAAAAAA");
  lines.push_back("0");
  lines.push_back("16");
  lines.push_back("16");
  return lines;
}

// Compares field by field with EXPECT, so a failure names the field and the others are still
// checked. A field added to UserData has to be added here too, or the round trip would not notice
// its loss.
void ExpectSameData(const UserData& a, const UserData& b) {
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.block_name, b.block_name);
  EXPECT_EQ(a.prompts, b.prompts);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.counters, b.counters);
  EXPECT_EQ(a.resume, b.resume);
  EXPECT_EQ(a.background, b.background);
  EXPECT_EQ(a.text_colour, b.text_colour);
}

// Reads into a newly made UserData. Tests that ask what happens to older contents call
// ParseUserData on an object they filled themselves.
UserData Parse(const std::string& file) {
  UserData data;
  ParseUserData(file, data);
  return data;
}

// Line n (1-based) of a CR LF file replaced by text.
std::string WithLine(std::vector<std::string> lines, size_t n, const std::string& text) {
  // n must lie between 1 and the number of lines. The vector is a copy, so the caller's lines stay
  // as they were.
  lines[n - 1] = text;
  return kabtest::SjisLines(lines);
}

TEST(UserDataTest, FreshFilesHaveTheGoldenBytes) {
  std::vector<std::string> lines = FreshLines();
  ASSERT_EQ(lines.size(), 51u);
  std::string compiler = kabtest::SjisLines(lines);
  lines.pop_back();
  std::string eraser = kabtest::SjisLines(lines);

  EXPECT_EQ(FormatFreshUserData(Sjis("テスト物語"), Prompts(), Values(), true), compiler);
  EXPECT_EQ(FormatFreshUserData(Sjis("テスト物語"), Prompts(), Values(), false), eraser);

  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "novel.D01", compiler);
  kabtest::WriteFile(dir / "novel.D02", eraser);

  UserData from_compiler, from_eraser;
  ParseUserData(kabtest::ReadFile(dir / "novel.D01"), from_compiler);
  ParseUserData(kabtest::ReadFile(dir / "novel.D02"), from_eraser);
  // The files differ but the data must not: a missing text colour line reads as 16, which is what
  // the compiler writes there.
  ExpectSameData(from_compiler, from_eraser);
  EXPECT_EQ(from_compiler.title, Sjis("テスト物語"));
  EXPECT_EQ(from_compiler.block_name, "KABSTART");
  EXPECT_EQ(from_compiler.prompts, Prompts());
  EXPECT_EQ(from_compiler.values, Values());
  EXPECT_TRUE(from_compiler.flags.none());
  EXPECT_EQ(std::string(from_compiler.counters.data(), 26), "AAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_FALSE(from_compiler.resume);
  EXPECT_EQ(from_compiler.background, 16);
  EXPECT_EQ(from_compiler.text_colour, 16);
}

TEST(UserDataTest, DefaultUserDataSavesAsAFreshStart) {
  UserData data;
  data.title = Sjis("テスト物語");
  data.block_name = "KABSTART";
  data.prompts = Prompts();
  data.values = Values();
  // Flags, counters, resume and colours were left untouched, so this pins their defaults: clear
  // flags, counters at A, no resume, both colours 16.
  EXPECT_EQ(FormatUserData(data), kabtest::SjisLines(FreshLines()));
}

TEST(UserDataTest, LfOnlyLineEndsReadTheSame) {
  std::string crlf = kabtest::SjisLines(FreshLines());
  std::string lf;
  // Dropping bytes is harmless to the text, since no byte of a two-byte Shift-JIS character has
  // the value of CR.
  for (char c : crlf)
    if (c != '\r') lf += c;
  ExpectSameData(Parse(lf), Parse(crlf));
  // The last line may also lack its line end.
  lf.pop_back();
  ExpectSameData(Parse(lf), Parse(crlf));
}

TEST(UserDataTest, FlagPositions) {
  struct Case {
    int flag;
    size_t line;    // file line, 1-based
    size_t column;  // 1-based
  };
  const Case cases[] = {{1, 21, 1}, {37, 21, 37}, {38, 22, 1}, {500, 34, 19}, {999, 47, 37}};
  std::string fresh = FormatFreshUserData(Sjis("テスト物語"), Prompts(), Values(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    std::vector<std::string> lines = FreshLines();
    lines[c.line - 1][c.column - 1] = '1';
    std::string file = kabtest::SjisLines(lines);

    UserData data = Parse(fresh);
    data.flags[size_t(c.flag)] = true;
    EXPECT_EQ(FormatUserData(data), file);  // only that character differs from the fresh file

    UserData loaded = Parse(file);
    // The count shows that no neighbouring flag was set along with it.
    EXPECT_EQ(loaded.flags.count(), 1u);
    EXPECT_TRUE(loaded.flags[size_t(c.flag)]);
  }
}

TEST(UserDataTest, FlagCharactersOtherThanOneClearTheFlag) {
  std::vector<std::string> lines = FreshLines();
  lines[20] = "1x1 1" + std::string(32, '1');
  UserData data;
  // All flags start set, so a clear one afterwards was cleared by the reading and not merely left
  // alone.
  data.flags.set();
  ParseUserData(kabtest::SjisLines(lines), data);
  EXPECT_TRUE(data.flags[1]);
  EXPECT_FALSE(data.flags[2]);
  EXPECT_TRUE(data.flags[3]);
  EXPECT_FALSE(data.flags[4]);
  EXPECT_TRUE(data.flags[37]);
  EXPECT_FALSE(data.flags[38]);
  EXPECT_FALSE(data.flags[999]);
}

TEST(UserDataTest, CounterLineHoldsCountersAToZ) {
  // A and Z change places, so reading the columns in the wrong order would show.
  std::string file = WithLine(FreshLines(), 48, "ZBCDEFGHIJKLMNOPQRSTUVWXYA");
  UserData data = Parse(file);
  EXPECT_EQ(data.counters[0], 'Z');
  EXPECT_EQ(data.counters[1], 'B');
  EXPECT_EQ(data.counters[25], 'A');
  EXPECT_EQ(FormatUserData(data), file);
}

TEST(UserDataTest, ResumeLineIsClearOnlyForExactlyZero) {
  struct Case {
    std::string line;
    bool resume;
  };
  // The line is compared as text, not as a number: "00" and " 0" are zero in value and still mean
  // resume, and so does an empty line.
  const Case cases[] = {{"0", false}, {"1", true}, {"00", true}, {" 0", true}, {"0 ", true}, {"", true}, {"2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    EXPECT_EQ(Parse(WithLine(FreshLines(), 49, c.line)).resume, c.resume);
  }
}

TEST(UserDataTest, MissingLinesReadAsEmpty) {
  std::vector<std::string> lines = FreshLines();
  struct Case {
    const char* name;
    size_t count;  // lines kept
    bool resume;
    uint8_t background;
  };
  lines[49] = "3";
  // The defaults differ in kind. A missing resume line counts as empty, which is not "0", so
  // resume becomes true; a missing colour line gives 16.
  const Case cases[] = {
      {"no text colour line", 50, false, 3},
      {"no colour lines", 49, false, 16},
      {"no resume line either", 48, true, 16},
      {"the header alone", 20, true, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserData data;
    // Neither value is 16, so the checks below prove that missing colour lines overwrite what the
    // object held.
    data.background = 1;
    data.text_colour = 2;
    std::vector<std::string> kept(lines.begin(), lines.begin() + long(c.count));
    ParseUserData(kabtest::SjisLines(kept), data);
    EXPECT_EQ(data.resume, c.resume);
    EXPECT_EQ(data.background, c.background);
    EXPECT_EQ(data.text_colour, 16);
    EXPECT_EQ(data.title, Sjis("テスト物語"));
  }
}

// Columns a cut line lacks read as clear flags and counters at A, whatever the state held before.
TEST(UserDataTest, ShortFlagAndCounterLinesReadTheirMissingColumnsAsFresh) {
  std::vector<std::string> lines = FreshLines();
  lines[20] = "1";    // flag 1 set, flags 2..37 missing
  lines[47] = "ZZ";  // counters A and B, C..Z missing
  UserData data;
  // Old contents unlike a fresh file: if reading skipped the missing columns, set flags and Qs
  // would remain.
  data.flags.set();
  data.counters.fill('Q');
  ParseUserData(kabtest::SjisLines(lines), data);
  EXPECT_TRUE(data.flags[1]);
  EXPECT_FALSE(data.flags[2]);
  EXPECT_FALSE(data.flags[37]);
  EXPECT_FALSE(data.flags[38]);  // a whole line of zeros in the file
  EXPECT_EQ(std::string(data.counters.begin(), data.counters.end()), "ZZAAAAAAAAAAAAAAAAAAAAAAAA");
}

TEST(UserDataTest, ColourLinesAreDecimalWithTheirLowEightBits) {
  struct Case {
    std::string line;
    uint8_t code;
  };
  // 260 is 256 + 4, so its low eight bits give 4.
  const Case cases[] = {{"0", 0}, {"15", 15}, {"16", 16}, {"260", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Parse(WithLine(FreshLines(), 50, c.line)).background, c.code);
    EXPECT_EQ(Parse(WithLine(FreshLines(), 51, c.line)).text_colour, c.code);
  }
}

TEST(UserDataTest, ColourLineNotANumberStopsWithFieldsBeforeItLoaded) {
  std::vector<std::string> lines = FreshLines();
  lines[1] = "MAIN";
  // Sets flag 1 and keeps the line at 37 columns.
  lines[20] = "1" + kZeros37.substr(1);
  lines[48] = "1";
  lines[49] = "5";
  // An empty line is an error here, although a line that is missing altogether reads as 16. In
  // "1x" the leading digit does not save it: the whole line must be a number.
  for (const char* bad : {"abc", "", "1x"}) {
    SCOPED_TRACE(bad);
    UserData data;
    data.title = "old";
    data.background = 1;
    data.text_colour = 2;
    lines[50] = bad;
    // Caught by hand rather than with EXPECT_THROW, because the kind of damage is checked too.
    try {
      ParseUserData(kabtest::SjisLines(lines), data);
      ADD_FAILURE() << "no FormatError";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.damage(), Damage::kUserDataColour);
    }
    // The object is not rolled back: whoever catches the error holds the new values of the lines
    // before the bad one, and "old" is gone.
    EXPECT_EQ(data.title, Sjis("テスト物語"));
    EXPECT_EQ(data.block_name, "MAIN");
    EXPECT_TRUE(data.flags[1]);
    EXPECT_TRUE(data.resume);
    EXPECT_EQ(data.background, 5);
  }
}

TEST(UserDataTest, LongFieldsAreCutOnReading) {
  std::vector<std::string> lines = FreshLines();
  // The limits are 255 bytes for the title, 8 for the block name and 16 for each prompt and value.
  lines[0] = std::string(300, 't');
  lines[1] = "CHAPTER12";
  // Ten characters of two bytes each; the cut to 16 bytes leaves eight whole ones.
  lines[2] = "あいうえおかきくけこ";  // 20 bytes
  lines[3] = "0123456789ABCDEFGH";
  lines[19] = "12345678901234567";
  UserData data = Parse(kabtest::SjisLines(lines));
  EXPECT_EQ(data.title, std::string(255, 't'));
  EXPECT_EQ(data.block_name, "CHAPTER1");
  EXPECT_EQ(data.prompts[0], Sjis("あいうえおかきく"));
  EXPECT_EQ(data.values[0], "0123456789ABCDEF");
  EXPECT_EQ(data.values[8], "1234567890123456");
}

TEST(UserDataTest, SaveThenLoadRoundTrip) {
  UserData data;
  data.title = Sjis("テスト物語");
  data.block_name = Sjis("第二章");
  data.prompts = Prompts();
  data.values = Values();
  data.values[8] = ";x";
  // The first and last flags and both sides of the line break between 37 and 38.
  for (int n : {1, 2, 37, 38, 500, 998, 999}) data.flags[size_t(n)] = true;
  // Counter 0 gets Z and counter 25 gets A, each a different letter, so swapped columns would be
  // noticed.
  for (size_t k = 0; k < kCounterCount; ++k) data.counters[k] = char('Z' - k);
  data.resume = true;
  data.background = 3;
  data.text_colour = 12;

  kabtest::TempDir dir;
  WriteWholeFile(dir / "novel.D03", FormatUserData(data));
  std::string file = kabtest::ReadFile(dir / "novel.D03");
  // The last 12 bytes are the line end of the counter line, then "1", "3" and "12", each with its
  // own CR LF. Starting at that line end proves the resume line is exactly "1".
  EXPECT_EQ(file.substr(file.size() - 12), "\r\n1\r\n3\r\n12\r\n");
  size_t line_ends = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == '\r' && file[i + 1] == '\n') ++line_ends;
  // One for each line, the last included.
  EXPECT_EQ(line_ends, 51u);

  UserData loaded;
  ParseUserData(kabtest::ReadFile(dir / "novel.D03"), loaded);
  // Equality can hold because the title, names, prompts and values all fit their limits; a longer
  // one would come back cut.
  ExpectSameData(loaded, data);

  data.resume = false;
  WriteWholeFile(dir / "novel.D03", FormatUserData(data));  // an existing file is emptied first
  file = kabtest::ReadFile(dir / "novel.D03");
  EXPECT_EQ(file.substr(file.size() - 12), "\r\n0\r\n3\r\n12\r\n");
}

TEST(UserDataTest, SaveIntoAMissingDirectoryThrowsIoError) {
  kabtest::TempDir dir;
  UserData data;
  // The directory "no" was never made, and writing does not create it.
  EXPECT_THROW(WriteWholeFile(dir / "no" / "novel.D01", FormatUserData(data)), IoError);
}

TEST(UserDataTest, ParseSlotSummaryOfFiles) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "fresh.D01", kabtest::SjisLines(FreshLines()));
  SlotSummary fresh = ParseSlotSummary(kabtest::ReadFile(dir / "fresh.D01"));
  EXPECT_EQ(fresh.title, Sjis("テスト物語"));
  EXPECT_TRUE(fresh.fresh);
  EXPECT_EQ(fresh.label, "");
  EXPECT_EQ(fresh.value, "");

  // Lines 3 and 4 come as they stand, not cut to 16 bytes.
  std::vector<std::string> lines = FreshLines();
  lines[1] = "MAIN";
  lines[2] = "あいうえおかきくけこ";
  lines[3] = "0123456789ABCDEFGH";
  kabtest::WriteFile(dir / "used.D02", kabtest::SjisLines(lines));
  SlotSummary used = ParseSlotSummary(kabtest::ReadFile(dir / "used.D02"));
  EXPECT_EQ(used.title, Sjis("テスト物語"));
  EXPECT_FALSE(used.fresh);
  EXPECT_EQ(used.label, Sjis("あいうえおかきくけこ"));
  EXPECT_EQ(used.value, "0123456789ABCDEFGH");

  // Line 2 is compared whole.
  kabtest::WriteFile(dir / "long.D03", WithLine(FreshLines(), 2, "KABSTARTX"));
  // ParseUserData would cut this name to the 8 bytes "KABSTART", so a comparison after the cut
  // would wrongly call the slot fresh.
  EXPECT_FALSE(ParseSlotSummary(kabtest::ReadFile(dir / "long.D03")).fresh);

}

// The slot dialog may hold a file that is cut short or was edited on Linux; missing lines read as
// empty, and a file without line 2 is not fresh.
TEST(UserDataTest, ParseSlotSummaryOfShortAndOddFiles) {
  struct Case {
    const char* what;
    std::string file;
    std::string title;
    bool fresh;
    std::string label, value;
  };
  // CR LF, LF and CR alone each end a line here. The title is cut to 255 bytes, as in
  // ParseUserData, and a file that stops early gives empty strings rather than an error.
  const Case cases[] = {
      {"empty", "", "", false, "", ""},
      {"title only", "T\r\n", "T", false, "", ""},
      {"fresh without a last line end", "T\r\nKABSTART", "T", true, "", ""},
      {"LF line ends", "T\nMAIN\nL\nV\n", "T", false, "L", "V"},
      {"CR line ends", "T\rMAIN\rL\rV\r", "T", false, "L", "V"},
      {"cut in line 3", "T\r\nMAIN\r\nL", "T", false, "L", ""},
      {"long title", std::string(300, 't') + "\r\nKABSTART\r\n", std::string(255, 't'), true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotSummary s = ParseSlotSummary(c.file);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.fresh, c.fresh);
    EXPECT_EQ(s.label, c.label);
    EXPECT_EQ(s.value, c.value);
  }
}

}  // namespace
}  // namespace kab
