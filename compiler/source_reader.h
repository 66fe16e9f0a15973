// source_reader: the novel source held once in memory, split into lines once, and walked line by
// line by the main pass and by the jump check. A line ends at CR, at CR LF, or at LF alone; byte
// 0x1A ends the file; a line longer than 255 bytes keeps its first 255.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bytes.h"

namespace kab {

class SourceLines {
 public:
  explicit SourceLines(Bytes text);
  // Next line, or false at the end of the source.
  bool Next(BytesView& line) {
    if (next_ >= lines_.size()) return false;
    const Line& l = lines_[next_++];
    line = BytesView(text_.data() + l.start, l.length);
    return true;
  }

 private:
  struct Line {
    size_t start;
    size_t length;  // already cut to 255
  };
  Bytes text_;
  std::vector<Line> lines_;
  size_t next_ = 0;
};

}  // namespace kab
