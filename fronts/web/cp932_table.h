// cp932_table: the project's CP932 conversion as tables, for the web reader's module, which has no
// C library conversion of its own. The tables are made from the desktop's conversion
// (make_cp932_tables.cpp), and the rules around them mirror it: a byte that does not convert, or a
// lead byte whose pair does not, becomes one U+FFFD and the next byte is read on its own.
// Trap: CP932 has duplicates (NEC and IBM rows); encoding takes what the desktop takes, which is not
// always the first pair that decodes to the character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace kab::web {

std::string TableCp932ToUtf8(BytesView sjis);
// nullopt when the input is not UTF-8 or some character has no CP932 form.
std::optional<Bytes> TableUtf8ToCp932(std::string_view utf8);

}  // namespace kab::web
