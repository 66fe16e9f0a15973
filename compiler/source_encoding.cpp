#include "compiler/source_encoding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/cp932.h"

namespace kab {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence at text[i] (1 for ASCII), or 0 when it is not one: overlong
// forms, surrogates and code points above U+10FFFF are refused as iconv refuses them.
size_t SequenceLength(BytesView text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t n = 0;
  uint32_t min = 0, cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80, cp = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800, cp = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000, cp = lead & 0x07;
  else return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

uint32_t CodePoint(BytesView sequence) {
  if (sequence.size() == 1) return static_cast<uint8_t>(sequence[0]);
  uint32_t cp = static_cast<uint8_t>(sequence[0]) & (0x7F >> sequence.size());
  for (size_t k = 1; k < sequence.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(sequence[k]) & 0x3F);
  return cp;
}

// The offset of the first sequence that is not UTF-8, or npos; multi_byte tells whether any
// character took more than one byte. A Shift-JIS source fails at its first double-byte character,
// so the scan costs little for the sources it rejects; ASCII is passed over 8 bytes at a time.
size_t FirstInvalid(BytesView text, bool& multi_byte) {
  multi_byte = false;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = SequenceLength(text, i);
    if (n == 0) return i;
    multi_byte = true;
    i += n;
  }
  return BytesView::npos;
}

// The line number, as SourceLines counts lines, of the line that holds offset.
int32_t LineOf(BytesView text, size_t offset) {
  int32_t line = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++line;
  }
  return line;
}

// The first character of valid UTF-8 text without a CP932 form, looked for only after the whole
// text failed to convert.
SourceProblem FindUnconvertible(BytesView text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    const BytesView character = text.substr(i, n);
    if (n > 1 && !Utf8ToCp932(character)) {
      return {SourceProblem::Kind::kNoShiftJisForm, LineOf(text, i), std::string(character), CodePoint(character)};
    }
    i += n;
  }
  return {SourceProblem::Kind::kNoShiftJisForm, LineOf(text, text.size()), "", 0};
}

}  // namespace

DecodedSource DecodeSource(FileBytes source, SourceEncoding encoding) {
  DecodedSource decoded;
  BytesView text = source.view();
  if (encoding == SourceEncoding::kSjis) {
    decoded.text = std::move(source);
    return decoded;
  }
  const bool marked = text.starts_with(kByteOrderMark);
  if (marked) text.remove_prefix(kByteOrderMark.size());
  bool multi_byte = false;
  size_t invalid = FirstInvalid(text, multi_byte);
  // The first byte that is no UTF-8 ends a Shift-JIS source's test at once; only a source still
  // in question is cut at its 0x1A, which the scan passes over as ASCII.
  const void* eof = std::memchr(text.data(), '\x1A', std::min(invalid, text.size()));
  if (eof != nullptr) {
    text = text.substr(0, size_t(static_cast<const char*>(eof) - text.data()));
    invalid = FirstInvalid(text, multi_byte);
  }
  const bool utf8 = encoding == SourceEncoding::kUtf8 || marked || (invalid == BytesView::npos && multi_byte);
  if (!utf8) {
    decoded.text = std::move(source);
    return decoded;
  }
  decoded.converted = true;
  if (invalid != BytesView::npos) {
    decoded.problem = SourceProblem{SourceProblem::Kind::kNotUtf8, LineOf(text, invalid), "", 0};
    return decoded;
  }
  std::optional<Bytes> sjis = Utf8ToCp932(text);
  decoded.changed = source.changed();
  if (!sjis) {
    decoded.problem = FindUnconvertible(text);
    return decoded;
  }
  decoded.text = FileBytes::Copy(*sjis);
  return decoded;
}

}  // namespace kab
