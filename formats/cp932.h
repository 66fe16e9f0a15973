// cp932: the project's one conversion between the novels' Shift-JIS (code page 932) bytes and the
// characters people read. Every program goes through it, the reader's widgets included, so that the
// control bytes 0x1A, 0x1C and 0x7F and the vendor rows convert the same way everywhere (iconv's CP932).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace kab {

// The first byte of a CP932 double-byte character; the byte after it is its second byte, which may
// look like "\\", "." or a letter and must never be taken for one.
inline bool IsLeadByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

// The longest start of sjis of at most limit bytes that cuts no double-byte character in two: what
// an edit box of limit bytes takes.
inline Bytes CutToCharacters(BytesView sjis, size_t limit) {
  size_t end = 0;
  while (end < sjis.size()) {
    size_t width = IsLeadByte(sjis[end]) ? 2 : 1;
    if (end + width > limit || end + width > sjis.size()) break;
    end += width;
  }
  return Bytes(sjis.substr(0, end));
}

// Shift-JIS bytes to UTF-8. A byte sequence that is not CP932 becomes U+FFFD, one per byte.
std::string Cp932ToUtf8(BytesView sjis);

// UTF-8 to Shift-JIS; nullopt when some character has no CP932 form or the input is not UTF-8.
std::optional<Bytes> Utf8ToCp932(std::string_view utf8);

// Text in the encoding of the current C locale (file names, arguments) to Shift-JIS where it
// converts; the bytes unchanged where it does not.
Bytes LocaleToCp932(std::string_view text);

// Text bound for a terminal with its control characters made visible, so that a novel cannot
// retitle the terminal, write its clipboard or fake a prompt: C0 and DEL in caret form ("^[" for
// ESC, "^?" for DEL), C1 as "\u009B". With keep_crlf a CR LF pair (the line end the console
// programs write themselves) stays as it is; a lone CR or LF is escaped like any other.
// For UTF-8, C1 is U+0080..U+009F; for Shift-JIS only single bytes count, since a second byte is
// never a control, and a byte 0x80..0x9F without a valid second byte counts as C1. In UTF-8 the
// format controls that reorder or hide text (bidirectional overrides and isolates, zero-width marks,
// line separators, the byte order mark) show as "\u202E" too: a name cannot read backwards.
std::string EscapeControlsUtf8(std::string_view utf8, bool keep_crlf = false);
Bytes EscapeControlsSjis(BytesView sjis, bool keep_crlf = false);

}  // namespace kab
