// incremental_source: the editor's UTF-8 text as the Shift-JIS bytes the compiler reads, converted
// again only between the first and the last line that changed: converting the whole of a large
// novel costs several times the compiler's own pass, and an edit changes a line or two.
// Trap: only text the compiler's own choice would convert whole, and identically, takes this way
// (no byte order mark, no 0x1A, every character with a CP932 form); any other text is left to the
// compiler's decoding, which then reports what it finds at its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.h"

namespace kab::lsp {

class IncrementalSource {
 public:
  // The Shift-JIS form of utf8 (valid UTF-8, as the protocol's JSON is), or nullopt when the
  // compiler must decode it itself.
  std::optional<BytesView> Convert(std::string_view utf8);

 private:
  bool Rebuild(std::string_view utf8);
  std::string utf8_;
  Bytes sjis_;
  // Where each line after the first starts (after its LF), in both texts: a line end is the same
  // byte in both, and never part of a character in either.
  std::vector<size_t> utf8_lines_, sjis_lines_;
  bool valid_ = false;
};

}  // namespace kab::lsp
