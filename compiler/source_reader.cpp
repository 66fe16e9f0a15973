#include "compiler/source_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/records.h"

namespace kab {

namespace {

// Calls on_break(i) for every CR and LF at i < size, in order. Sixty-four bytes at a time where
// SSE2 is there, so the cost per line is a bit scan rather than a byte loop.
template <class OnBreak>
void ForEachBreak(const char* text, size_t size, OnBreak on_break) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto mask16 = [&](const char* p) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return uint64_t(uint16_t(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)))));
  };
  for (; i + 64 <= size; i += 64) {
    const char* p = text + i;
    uint64_t mask = mask16(p) | mask16(p + 16) << 16 | mask16(p + 32) << 32 | mask16(p + 48) << 48;
    while (mask != 0) {
      on_break(i + size_t(__builtin_ctzll(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < size; ++i)
    if (text[i] == '\r' || text[i] == '\n') on_break(i);
}

}  // namespace

SourceLines::SourceLines(Bytes text) : text_(std::move(text)) {
  const void* eof = std::memchr(text_.data(), '\x1A', text_.size());
  const size_t end = eof == nullptr ? text_.size() : size_t(static_cast<const char*>(eof) - text_.data());
  lines_.reserve(end / 16 + 1);
  size_t start = 0;
  ForEachBreak(text_.data(), end, [&](size_t i) {
    if (i < start) return;  // the LF of a CR LF
    size_t length = i - start;
    lines_.push_back({start, length < kMaxRecordLength ? length : kMaxRecordLength});
    start = i + 1;
    if (text_[i] == '\r' && start < end && text_[start] == '\n') ++start;
  });
  if (start < end) {
    size_t length = end - start;
    lines_.push_back({start, length < kMaxRecordLength ? length : kMaxRecordLength});
  }
}

}  // namespace kab
