// source_reader: the novel source held once in memory and walked line by line. A line ends at CR,
// at CR LF, or at LF alone; byte 0x1A ends the file; a line longer than 255 bytes keeps the whole
// characters of its first 255 (a double-byte character across the limit goes with the rest, since
// half a character would show as a broken one). Line ends are found 64 bytes at a time as a bit mask, so a line costs a bit scan, not a
// byte loop: reading lines is most of what a pass over a large novel costs.
#pragma once

#include <cstdint>

#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "formats/records.h"

namespace kab {

class SourceLines {
 public:
  explicit SourceLines(FileBytes text);
  // The bytes before the end of the source.
  size_t size() const { return end_; }
  // The source file shrank while it was read (FileBytes::changed): the lines are not to be trusted.
  bool changed() const { return file_.changed(); }
  // The length of the line Next gave last, when it was cut to fit a record; 0 when it was whole.
  size_t cut_from() const { return cut_from_; }
  // The bytes Next dropped from the line it gave last (empty when it was whole).
  BytesView dropped(BytesView line) const {
    return cut_from_ == 0 ? BytesView() : BytesView(line.data() + line.size(), cut_from_ - line.size());
  }
  // Next line, or false at the end of the source.
  bool Next(BytesView& line) {
    if (start_ >= end_) return false;
    const size_t stop = NextBreak();
    const size_t length = stop - start_;
    cut_from_ = length > kMaxRecordLength ? length : 0;
    line = BytesView(text_ + start_, cut_from_ != 0 ? WholeCharacters(text_ + start_) : length);
    start_ = stop + 1;
    if (stop + 1 < end_ && text_[stop] == '\r' && text_[stop + 1] == '\n') ++start_;
    return true;
  }

 private:
  // The first CR or LF at or after start_, or end_. The masks hold no LF of a CR LF, so every bit
  // left is the end of a line not yet given.
  size_t NextBreak() {
    for (;;) {
      if (mask_ != 0) {
        size_t at = chunk_ + size_t(__builtin_ctzll(mask_));
        mask_ &= mask_ - 1;
        return at;
      }
      if (chunk_ + 64 >= end_) return end_;
      chunk_ += 64;
      mask_ = BreakMask(chunk_);
    }
  }
  // Bit k is set when byte chunk + k is CR, or LF not after a CR (bytes at or past end_ never are).
  uint64_t BreakMask(size_t chunk) const;
  // How many of the first kMaxRecordLength bytes at line (a line longer than that) hold whole
  // characters.
  static size_t WholeCharacters(const char* line);

  FileBytes file_;
  const char* text_;
  size_t end_ = 0;    // the source's size, or where 0x1A stands
  size_t start_ = 0;  // where the next line starts
  size_t chunk_ = 0;  // offset of the 64 bytes that mask_ covers
  uint64_t mask_ = 0; // their line ends not yet passed
  size_t cut_from_ = 0;
};

}  // namespace kab
