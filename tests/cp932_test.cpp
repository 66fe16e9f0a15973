// cp932, console and settings: the one Shift-JIS conversion, how the console programs choose the
// encoding of their output, and the environment settings for the default key and unlock code.
#include "formats/cp932.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/settings.h"

namespace kab {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(Cp932Test, RoundTripOfJapaneseText) {
  struct Case {
    std::string utf8;
    std::string sjis;
  };
  // The CP932 side is spelled in bytes, so it does not depend on the functions under test: 日本 is
  // 93 FA 96 7B, two bytes a character, while the half-width ｱ is the single byte B1.
  const Case cases[] = {
      {"日本語テキスト", "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67"},
      {"\xEF\xBD\x9E", "\x81\x60"},  // U+FF5E FULLWIDTH TILDE, as in "256 ～ 32000"
      {"ｱ", "\xB1"},
      {"①ⅰ", "\x87\x40\xFA\x40"},  // vendor rows
      {"＼", "\x81\x5F"},
      {"\\~", "\\~"},
      {"\x1A\x1C\x7F", "\x1A\x1C\x7F"},  // control bytes stay as they are
      {"a\r\n\tb", "a\r\n\tb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Cp932ToUtf8(c.sjis), c.utf8);
    // The result is an optional, which equals a string only when it holds one: the last row needs
    // an empty string here, and nullopt would fail.
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.sjis);
  }
}

TEST(Cp932Test, BytesThatAreNotCp932BecomeReplacementCharacters) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  // A bad byte costs one U+FFFD and reading goes on at the next byte. In 82 20 78 the space is no
  // second byte, so 82 alone is replaced and the space and x stay; in 80 80 93 FA two replacements
  // are followed by a whole 日.
  const Case cases[] = {
      {"\x80", kReplacement},
      {"\xFF", kReplacement},
      {"a\x82", "a" + kReplacement},             // a lead byte at the end
      {"\x82\x20x", kReplacement + " x"},         // a lead byte without its second byte
      {"\x81\x7F", kReplacement + "\x7F"},        // the control byte after it survives
      {"\x80\x80" "\x93\xFA", kReplacement + kReplacement + "日"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sjis));
    EXPECT_EQ(Cp932ToUtf8(c.sjis), c.utf8);
  }
}

// One bad place fails the whole text: the "a" before a cut sequence is not returned on its own. In
// C3 28 the second byte is no UTF-8 continuation byte.
TEST(Cp932Test, Utf8WithoutACp932FormGivesNothing) {
  EXPECT_EQ(Utf8ToCp932("€"), std::nullopt);
  EXPECT_EQ(Utf8ToCp932("a\xC3"), std::nullopt);  // cut UTF-8
  EXPECT_EQ(Utf8ToCp932("\xC3\x28"), std::nullopt);
  EXPECT_EQ(Utf8ToCp932("\xFF"), std::nullopt);
}

TEST(Cp932Test, LocaleToCp932ConvertsFromTheLocaleOrKeepsTheBytes) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(LocaleToCp932("日本.txt"), "\x93\xFA\x96\x7B.txt");
  EXPECT_EQ(LocaleToCp932("a\xFF"), "a\xFF");  // not UTF-8: unchanged
  // The locale belongs to the whole process; "C" is also the one a program starts in, so later
  // tests find it as before.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(LocaleToCp932("abc"), "abc");
}

TEST(ConsoleTest, ChooseConsoleEncodingTable) {
  struct Case {
    const char* name;
    const char* setting;
    bool terminal;
    bool utf8_locale;
    ConsoleEncoding encoding;
    bool invalid;
  };
  // A null setting means unset, which is not the same as an empty one: both leave the choice to
  // the terminal and locale columns, but only the empty one is flagged as invalid.
  const Case cases[] = {
      {"unset, a pipe", nullptr, false, false, ConsoleEncoding::kSjis, false},
      {"unset, a pipe gets the raw bytes in a UTF-8 locale too", nullptr, false, true, ConsoleEncoding::kSjis, false},
      {"unset, a terminal in another locale", nullptr, true, false, ConsoleEncoding::kSjis, false},
      {"unset, only a UTF-8 terminal gets UTF-8", nullptr, true, true, ConsoleEncoding::kUtf8, false},
      {"sjis wins over a UTF-8 terminal", "sjis", true, true, ConsoleEncoding::kSjis, false},
      {"utf-8 reaches a pipe", "utf-8", false, false, ConsoleEncoding::kUtf8, false},
      {"an unknown setting", "bogus", false, false, ConsoleEncoding::kSjis, true},
      {"an empty setting", "", true, true, ConsoleEncoding::kUtf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleChoice choice = ChooseConsoleEncoding(c.setting, c.terminal, c.utf8_locale);
    EXPECT_EQ(choice.setting_invalid, c.invalid);
    // A forced encoding still reaches a terminal, so the escaping follows the terminal alone.
    EXPECT_EQ(choice.terminal, c.terminal);
    // For a refused setting, "bogus" or "", only the flag and the terminal are checked; the
    // encoding is left open.
    if (!c.invalid) {
      EXPECT_EQ(choice.encoding, c.encoding);
    }
  }
}

TEST(ConsoleTest, WriteLineAddsCrLfAndConvertsOnlyForUtf8) {
  const std::string sjis = "\x93\xFA\x96\x7B\x1A";
  {
    Console console(-1, ConsoleEncoding::kSjis);
    console.WriteLine(sjis);
    console.WriteLine("");
    EXPECT_EQ(console.captured(), sjis + "\r\n\r\n");
  }
  {
    Console console(-1, ConsoleEncoding::kUtf8);
    console.WriteLine(sjis);
    EXPECT_EQ(console.captured(), "日本\x1A\r\n");
  }
}

TEST(TerminalEscapeTest, ControlsShowEscapedAndCharactersStay) {
  struct Case {
    const char* name;
    std::string in;
    std::string utf8;  // EscapeControlsUtf8(Cp932ToUtf8(in))
    std::string sjis;  // EscapeControlsSjis(in)
  };
  const Case cases[] = {
      {"a title escape", "\x1B]0;owned\x07", "^[]0;owned^G", "^[]0;owned^G"},
      {"NUL, TAB, DEL and the top of C0", std::string("a\0b\tc\x7F\x1F", 7), "a^@b^Ic^?^_", "a^@b^Ic^?^_"},
      {"a lone CR or LF would fake a line", "x\ry\nz", "x^My^Jz", "x^My^Jz"},
      // ソ is 83 5C and 表 is 95 5C: a second byte is never a control, nor is a lead byte 0x81..0x9F.
      {"second bytes that look like ASCII stay", "\x83\x5C\x95\x5C\x81\x40", "ソ表　", "\x83\x5C\x95\x5C\x81\x40"},
      {"a lead byte without its second byte", "\x9B\x1B[2J", kReplacement + "^[[2J", "\\u009B^[[2J"},
      {"a lone 0x80", "\x80", kReplacement, "\\u0080"},
      {"ordinary text", "\x93\xFA\x96\x7B ok", "日本 ok", "\x93\xFA\x96\x7B ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControlsUtf8(Cp932ToUtf8(c.in)), c.utf8);
    EXPECT_EQ(EscapeControlsSjis(c.in), c.sjis);
  }
  // C1 reaches UTF-8 only from elsewhere (file names in the locale): U+009B is CSI, U+0085 NEL.
  EXPECT_EQ(EscapeControlsUtf8("a\xC2\x9B" "2J\xC2\x85\xC2\xA0\xC3\x80"), "a\\u009B2J\\u0085\xC2\xA0\xC3\x80");
  // With keep_crlf only a whole CR LF stays.
  EXPECT_EQ(EscapeControlsUtf8("a\r\nb\n\r\r\n", true), "a\r\nb^J^M\r\n");
  // The format controls that reorder or hide text, and only those: a right-to-left override, an
  // isolate, a zero-width space, a line separator, the Arabic letter mark and a byte order mark;
  // a no-break space and an ordinary character beside them stay.
  EXPECT_EQ(EscapeControlsUtf8("a\u202Eb\u2066c\u200Bd\u2028e\u061Cf\uFEFFg\u00A0\u2010"),
            "a\\u202Eb\\u2066c\\u200Bd\\u2028e\\u061Cf\\uFEFFg\u00A0\u2010");
  EXPECT_EQ(EscapeControlsSjis("a\r\nb\n\r\r\n", true), "a\r\nb^J^M\r\n");
}

TEST(ConsoleTest, OnlyATerminalGetsControlsEscaped) {
  const std::string line = "\x93\xFA\x1B]52;c;ZXZpbA==\x07";
  const std::string lines = "\x93\xFA\x1B[1A\r\nb\rc\r\n";
  struct Case {
    const char* name;
    ConsoleEncoding encoding;
    bool terminal;
    std::string line_out, lines_out;
  };
  const Case cases[] = {
      {"a pipe gets the exact bytes", ConsoleEncoding::kSjis, false, line + "\r\n", lines},
      {"a pipe in UTF-8 too", ConsoleEncoding::kUtf8, false, "日\x1B]52;c;ZXZpbA==\x07\r\n", "日\x1B[1A\r\nb\rc\r\n"},
      {"a UTF-8 terminal", ConsoleEncoding::kUtf8, true, "日^[]52;c;ZXZpbA==^G\r\n", "日^[[1A\r\nb^Mc\r\n"},
      {"a terminal forced to Shift-JIS", ConsoleEncoding::kSjis, true, "\x93\xFA^[]52;c;ZXZpbA==^G\r\n",
       "\x93\xFA^[[1A\r\nb^Mc\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console one(-1, c.encoding, -1, c.terminal);
    one.WriteLine(line);
    EXPECT_EQ(one.captured(), c.line_out);
    // A second Console, since captured() would otherwise still hold the first line. WriteLines
    // takes the line ends from the text and adds none, so on a terminal the lone CR between b and
    // c is escaped while CR LF stays.
    Console many(-1, c.encoding, -1, c.terminal);
    many.WriteLines(lines);
    EXPECT_EQ(many.captured(), c.lines_out);
  }
}

TEST(SettingsTest, DefaultKeyFromSetting) {
  struct Case {
    const char* setting;
    std::optional<int> key;
  };
  // Both limits belong to the range: 256 and 32000 pass, 255 and 32001 do not. Unset means 4649,
  // but an empty setting is refused, and so is a blank after the digits.
  const Case cases[] = {
      {nullptr, 4649}, {"256", 256},         {"32000", 32000},      {"4649", 4649},
      {"255", std::nullopt}, {"32001", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"-300", std::nullopt}, {"300 ", std::nullopt},  {"99999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(DefaultKeyFromSetting(c.setting), c.key);
  }
  // Command-line keys follow the number text rule like every other number.
  EXPECT_EQ(ParseKeyNumber("$100"), 256);
  EXPECT_EQ(ParseKeyNumber(" 1000"), 1000);
  EXPECT_EQ(ParseKeyNumber("32001"), std::nullopt);
}

TEST(SettingsTest, UnlockCodeFromSetting) {
  struct Case {
    const char* setting;
    std::optional<std::string> code;
  };
  // The code is a string of exactly eight digits, so leading zeros count. " 1234567" and
  // "+1234567" have eight characters but only seven digits.
  const Case cases[] = {
      {nullptr, "57193106"},      {"12345678", "12345678"},  {"00000000", "00000000"},
      {"1234567", std::nullopt},  {"123456789", std::nullopt}, {"1234567a", std::nullopt},
      {" 1234567", std::nullopt}, {"", std::nullopt},          {"+1234567", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(UnlockCodeFromSetting(c.setting), c.code);
  }
}

}  // namespace
}  // namespace kab
