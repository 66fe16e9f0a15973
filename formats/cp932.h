// cp932: the project's one conversion between the novels' Shift-JIS (code page 932) bytes and the
// characters people read. Every program goes through it, the reader's widgets included, so that the
// control bytes 0x1A, 0x1C and 0x7F and the vendor rows convert the same way everywhere (iconv's CP932).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace kab {

// Shift-JIS bytes to UTF-8. A byte sequence that is not CP932 becomes U+FFFD, one per byte.
std::string Cp932ToUtf8(BytesView sjis);

// UTF-8 to Shift-JIS; nullopt when some character has no CP932 form or the input is not UTF-8.
std::optional<Bytes> Utf8ToCp932(std::string_view utf8);

// Text in the encoding of the current C locale (file names, arguments) to Shift-JIS where it
// converts; the bytes unchanged where it does not.
Bytes LocaleToCp932(std::string_view text);

}  // namespace kab
