// source_reader: the novel source split into lines once, for the main pass and both passes of the
// jump check. A line ends at CR, at CR LF, or at LF alone; byte 0x1A ends the file; a line longer
// than 255 bytes keeps its first 255.
#pragma once

#include <vector>

#include "formats/bytes.h"

namespace kab {

class SourceLines {
 public:
  explicit SourceLines(Bytes text);
  // Next line, or false at the end of the source.
  bool Next(BytesView& line);
  void Rewind() { next_ = 0; }
  size_t size() const { return lines_.size(); }

 private:
  Bytes text_;
  std::vector<BytesView> lines_;
  size_t next_ = 0;
};

}  // namespace kab
