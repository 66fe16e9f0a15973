// The editor's text converted again only where it changed: after every edit, the bytes are those
// of the whole text converted at once (by iconv here), and text the compiler must decode itself
// is refused.
#include <gtest/gtest.h>

#include "language_server/incremental_source.h"
#include "tests/test_support.h"

namespace {

struct Edit {
  const char* name;
  std::string text;      // the whole text after the edit
  bool converted = true;  // false: left to the compiler's decoding
};

TEST(IncrementalSource, EveryEditGivesTheWholeTextsConversion) {
  const std::string base = "#扉\r\nあいう\r\n?END\r\n扉\r\n";
  const std::vector<Edit> edits = {
      {"the first text", base},
      {"a character in the middle", "#扉\r\nあXう\r\n?END\r\n扉\r\n"},
      {"a line added at the start", "#前\r\n#扉\r\nあXう\r\n?END\r\n扉\r\n"},
      {"the last line end removed", "#前\r\n#扉\r\nあXう\r\n?END\r\n扉"},
      {"lines joined", "#前\r\n#扉あXう\r\n?END\r\n扉"},
      {"a line cut in two by a CR alone", "#前\r\n#扉あ\rXう\r\n?END\r\n扉"},
      {"LF line ends", "#前\n#扉あ\nXう\n?END\n扉\n"},
      {"a character without a Shift-JIS form", "#前\n#扉あ\n☃う\n?END\n扉\n", false},
      {"the character replaced again", "#前\n#扉あ\nいう\n?END\n扉\n"},
      {"a byte order mark", "\xEF\xBB\xBF#前\n#扉あ\nいう\n?END\n扉\n", false},
      {"without it", "#前\n#扉あ\nいう\n?END\n扉\n"},
      {"an end-of-file byte", "#前\n#扉あ\nいう\x1A\n?END\n扉\n", false},
      {"a repeated line changed in its second copy", "#前\n#扉あ\nいう\nいう\nいう\n扉\n"},
      {"the second copy changed", "#前\n#扉あ\nいう\nいX\nいう\n扉\n"},
      {"a line of one character added", "#前\n#扉あ\nいう\nいX\nA\n扉\n"},
      {"that line changed", "#前\n#扉あ\nいう\nいX\nB\n扉\n"},
      {"everything", "ASCII only\r\n"},
      {"nothing", ""},
      {"text again", "#扉\r\n"},
  };
  kab::lsp::IncrementalSource source;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::optional<kab::BytesView> converted = source.Convert(edit.text);
    ASSERT_EQ(converted.has_value(), edit.converted);
    if (converted) {
      EXPECT_EQ(std::string(*converted), kabtest::Sjis(edit.text));
    }
  }
}

}  // namespace
