// The compiler's line reader: line ends of every kind at every position relative to the 64-byte
// blocks it scans, the end-of-file byte, and the 255-byte cut, which
// never halves a character.
#include "compiler/source_reader.h"
#include "file_io/file_io.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  kab::SourceLines source(kab::FileBytes::Copy(text));
  std::vector<std::string> lines;
  kab::BytesView line;
  while (source.Next(line)) lines.emplace_back(line);
  return lines;
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SourceLines, LineEndsOfEveryKind) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\r", {"", ""}},  // LF then CR: two line ends, not one
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\r\nb\x1A" "c\r\nd", {"a", "b"}},
      {"\x1A" "a", {}},
      {std::string(300, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      // A double-byte character across the limit goes whole with the rest of the line.
      {Repeat("\x82\xa0", 130) + "\r\ny", {Repeat("\x82\xa0", 127), "y"}},
      {"x" + Repeat("\x82\xa0", 130), {"x" + Repeat("\x82\xa0", 127)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lines(c.text), c.lines);
  }
}

TEST(SourceLines, LineEndsAcrossBlockBoundaries) {
  for (size_t k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    const std::string line(k, 'a');
    const std::string cut = line.substr(0, 255);
    EXPECT_EQ(Lines(line + "\r\nx"), (std::vector<std::string>{cut, "x"}));
    EXPECT_EQ(Lines(line + "\nx\r"), (std::vector<std::string>{cut, "x"}));
    EXPECT_EQ(Lines(line + "\r\r\nx"), (std::vector<std::string>{cut, "", "x"}));
    EXPECT_EQ(Lines(line), k == 0 ? std::vector<std::string>{} : std::vector<std::string>{cut});
  }
}

}  // namespace
