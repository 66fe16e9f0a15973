// text: a document as the editor holds it (UTF-8, as the protocol sends it) cut into lines where
// the compiler cuts them (CR, CR LF, LF), and positions in UTF-16 code units, which is what the
// protocol counts, mapped to the bytes of a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kab::lsp {

// UTF-16 code units of UTF-8 text: one for each character, two above U+FFFF. A byte that does not
// start a character counts as one, as an editor shows a broken byte.
size_t Utf16Length(std::string_view utf8);
// The byte offset in utf8 of the character at UTF-16 offset units (the end when past it).
size_t ByteOfUtf16(std::string_view utf8, size_t units);

class TextLines {
 public:
  explicit TextLines(std::string_view text);
  size_t count() const { return starts_.size(); }
  // Line k (0-based), without its line end; empty past the last.
  std::string_view Line(size_t k) const;
  // The byte offset of a protocol position (line, UTF-16 character), clamped to the text.
  size_t Offset(size_t line, size_t character) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
  std::vector<size_t> ends_;
};

// The document's path for a "file:" URI (percent escapes decoded), empty for any other.
std::string PathOfUri(std::string_view uri);
// The "file:" URI of an absolute path, every byte but letters, digits, "/" and "-._~" escaped.
std::string UriOfPath(std::string_view path);

}  // namespace kab::lsp
