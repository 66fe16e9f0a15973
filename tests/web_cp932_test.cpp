// The web module's CP932 tables against the desktop's conversion, over every input that can tell
// them apart: every byte, every pair, a lead byte before every pair, every character of the BMP,
// and input that is not UTF-8.
#include <gtest/gtest.h>

#include "formats/cp932.h"
#include "fronts/web/cp932_table.h"

namespace kab {
namespace {

TEST(WebCp932, DecodesEveryByteAndPairAsTheDesktop) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, char(a));
    ASSERT_EQ(web::TableCp932ToUtf8(one), Cp932ToUtf8(one)) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two{char(a), char(b)};
      ASSERT_EQ(web::TableCp932ToUtf8(two), Cp932ToUtf8(two)) << a << " " << b;
    }
  }
}

TEST(WebCp932, ALeadByteBeforeAPairIsReadAsTheDesktopReadsIt) {
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int b = 0; b < 256; ++b) {
      for (int c : {0x40, 0x5C, 0x81, 0xFC}) {
        const std::string three{char(lead), char(b), char(c)};
        ASSERT_EQ(web::TableCp932ToUtf8(three), Cp932ToUtf8(three)) << lead << " " << b << " " << c;
      }
    }
  }
}

TEST(WebCp932, EncodesEveryCharacterAsTheDesktop) {
  for (uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 = std::string(1, char(cp));
    } else if (cp < 0x800) {
      utf8 = {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
    ASSERT_EQ(web::TableUtf8ToCp932(utf8), Utf8ToCp932(utf8)) << std::hex << cp;
  }
}

TEST(WebCp932, RefusesWhatIsNotUtf8OrHasNoCp932Form) {
  const struct { const char* name; std::string text; } kCases[] = {
      {"a lone continuation byte", "\x80"},
      {"a cut two-byte character", "\xC3"},
      {"an overlong slash", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"a character beyond the BMP", "\xF0\x9F\x98\x80"},
      {"good text, then a cut character", "\xE3\x81\x82\xE3\x81"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web::TableUtf8ToCp932(c.text), std::nullopt);
    EXPECT_EQ(Utf8ToCp932(c.text), std::nullopt);
  }
}

}  // namespace
}  // namespace kab
