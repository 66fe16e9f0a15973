#include "compiler/source_reader.h"

#include <cstring>

#include "formats/records.h"

namespace kab {

SourceLines::SourceLines(Bytes text) : text_(std::move(text)) {
  BytesView rest(text_);
  if (size_t eof = rest.find('\x1A'); eof != BytesView::npos) rest = rest.substr(0, eof);
  lines_.reserve(rest.size() / 16 + 1);
  const char* p = rest.data();
  const char* end = p + rest.size();
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    size_t length = size_t(q - p);
    lines_.emplace_back(p, length < kMaxRecordLength ? length : kMaxRecordLength);
    if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') ++q;
    p = q + 1;
  }
}

bool SourceLines::Next(BytesView& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

}  // namespace kab
