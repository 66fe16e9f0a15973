// The project's CP932 conversion inside the web module, over the tables made from the desktop's
// (cp932_table.h): the module has no iconv that knows the code page's vendor rows.
#include "formats/cp932.h"
#include "fronts/web/cp932_table.h"

namespace kab {

std::string Cp932ToUtf8(BytesView sjis) { return web::TableCp932ToUtf8(sjis); }

std::optional<Bytes> Utf8ToCp932(std::string_view utf8) { return web::TableUtf8ToCp932(utf8); }

// The browser's texts (file names, the module's own messages) are UTF-8.
Bytes LocaleToCp932(std::string_view text) {
  std::optional<Bytes> sjis = web::TableUtf8ToCp932(text);
  return sjis ? *sjis : Bytes(text);
}

}  // namespace kab
