// records: the number text rule shared by all three programs, the "%P%" insertion of file
// commands, and the byte-wise upper-casing of lines.
#include "formats/records.h"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace kab {
namespace {

using kabtest::Sjis;

TEST(RecordsTest, ConvertNumberTable) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"12", 12},
      {" 12", 12},
      {"   7", 7},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {" +$a", 10},
      {"32767", 32767},
      {"-32768", -32768},
      {"$7FFF", 32767},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"12 ", std::nullopt},  // a trailing blank fails
      {"1 2", std::nullopt},
      {"1a", std::nullopt},
      {"$", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"- 5", std::nullopt},
      {"$-5", std::nullopt},
      {"$1G", std::nullopt},
      {"0x10", std::nullopt},
      {"32768", std::nullopt},  // outside 16 bits
      {"-32769", std::nullopt},
      {"$8000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"\x82\x50", std::nullopt},  // full-width digit one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ConvertNumber(c.text), c.value);
  }
}

TEST(RecordsTest, InsertPathMarkerTable) {
  struct Case {
    std::string line;
    std::string record;
  };
  const Case cases[] = {
      {">WAV=door.wav", ">WAV=%P%door.wav"},
      {">BGM=theme.mid", ">BGM=%P%theme.mid"},
      {">BMP=pic.bmp", ">BMP=%P%pic.bmp"},
      {">WAV=", ">WAV=%P%"},
      {">BGM=music\\theme.mid", ">BGM=music\\theme.mid"},
      {">WAV=%P%door.wav", ">WAV=%P%door.wav"},
      {">WAV=sub%P%door.wav", ">WAV=sub%P%door.wav"},
      {">bgm=theme.mid", ">bgm=theme.mid"},
      {">Wav=door.wav", ">Wav=door.wav"},
      {">WAVE=door.wav", ">WAVE=door.wav"},
      {">COL=3", ">COL=3"},
      {">notepad.exe readme.txt", ">notepad.exe readme.txt"},
      {"WAV=door.wav", "WAV=door.wav"},
      {" >WAV=door.wav", " >WAV=door.wav"},
      {">WAV", ">WAV"},
      {"", ""},
      // Lines are bytes: the second byte of this katakana is 0x5C, a backslash.
      {">WAV=" + Sjis("ソ") + ".wav", ">WAV=" + Sjis("ソ") + ".wav"},
      {">WAV=" + Sjis("音") + ".wav", ">WAV=%P%" + Sjis("音") + ".wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(InsertPathMarker(c.line), c.record);
  }
}

TEST(RecordsTest, InsertPathMarkerCutsTo255Bytes) {
  std::string full = ">WAV=" + std::string(250, 'a');  // 255 bytes before the insertion
  EXPECT_EQ(InsertPathMarker(full), ">WAV=%P%" + std::string(247, 'a'));
  std::string short_line = ">BMP=" + std::string(247, 'b');  // 252 + 3 = 255: nothing cut
  EXPECT_EQ(InsertPathMarker(short_line), ">BMP=%P%" + std::string(247, 'b'));
  std::string one_over = ">BGM=" + std::string(248, 'c');
  EXPECT_EQ(InsertPathMarker(one_over), ">BGM=%P%" + std::string(247, 'c'));
}

TEST(RecordsTest, IsFileCommandLooksAtTheCommandWordOnly) {
  EXPECT_TRUE(IsFileCommand(">WAV=x"));
  EXPECT_TRUE(IsFileCommand(">BGM=music\\x.mid"));
  EXPECT_TRUE(IsFileCommand(">BMP="));
  EXPECT_FALSE(IsFileCommand(">bmp=x"));
  EXPECT_FALSE(IsFileCommand(">COL=1"));
  EXPECT_FALSE(IsFileCommand(">WAV"));
  EXPECT_FALSE(IsFileCommand("WAV=x"));
}

TEST(RecordsTest, UpperCaseChangesOnlyTheBytesAToZ) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"!a+", "!A+"},
      {"?not001", "?NOT001"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"`{@[ 09 AZ", "`{@[ 09 AZ"},  // the neighbours of a and z stay
      {"\xE0\xFF\x80\x7F", "\xE0\xFF\x80\x7F"},
      {"\x82\x81", "\x82\x81"},  // full-width a: not a byte from a to z
      // Byte by byte, so a double-byte character whose second byte is in a to z changes too:
      // "ヂ" (0x83 0x61) becomes "ア" (0x83 0x41).
      {Sjis("ヂ"), Sjis("ア")},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UpperCase(c.text), c.upper);
  }
  for (int b = 0; b < 256; ++b) {
    char c = char(b);
    char expected = (b >= 'a' && b <= 'z') ? char(b - 32) : c;
    EXPECT_EQ(UpperCaseByte(c), expected) << b;
  }
}

}  // namespace
}  // namespace kab
