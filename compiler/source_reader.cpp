#include "compiler/source_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/cp932.h"

namespace kab {

size_t SourceLines::WholeCharacters(const char* line) {
  size_t end = 0;
  while (end < kMaxRecordLength) {
    const size_t width = IsLeadByte(line[end]) ? 2 : 1;
    if (end + width > kMaxRecordLength) break;
    end += width;
  }
  return end;
}

// text_ points into file_, so file_ must stay declared first.
SourceLines::SourceLines(FileBytes file) : file_(std::move(file)), text_(file_.view().data()) {
  const void* eof = std::memchr(text_, '\x1A', file_.size());
  end_ = eof == nullptr ? file_.size() : size_t(static_cast<const char*>(eof) - text_);
  mask_ = BreakMask(0);
}

uint64_t SourceLines::BreakMask(size_t chunk) const {
  const char* p = text_ + chunk;
  uint64_t cr = 0, lf = 0;
  // A CR LF is one line end, at its CR: its LF is left out, also when the CR ends the chunk before.
  const uint64_t after_cr = chunk > 0 && p[-1] == '\r' ? 1 : 0;
#if defined(__SSE2__)
  if (chunk + 64 <= end_) {
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      cr |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)))) << (16 * k);
      lf |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs)))) << (16 * k);
    }
    return cr | (lf & ~((cr << 1) | after_cr));
  }
#endif
  const size_t n = end_ - chunk < 64 ? end_ - chunk : 64;
  for (size_t k = 0; k < n; ++k) {
    if (p[k] == '\r') cr |= uint64_t(1) << k;
    if (p[k] == '\n') lf |= uint64_t(1) << k;
  }
  return cr | (lf & ~((cr << 1) | after_cr));
}

}  // namespace kab
