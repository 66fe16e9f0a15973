/*
 * Converts between CP932 and UTF-8 through 16-bit code units. Decoding looks bytes up directly in
 * the included tables; encoding uses a reverse table that the first call builds from them and
 * later calls share. Decoding puts a replacement character where bytes do not convert, while
 * encoding gives up on the whole text at the first failure.
 */
#include "fronts/web/cp932_table.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kab::web {

namespace {

#include "fronts/web/cp932_tables.inc"

// Marks an empty entry in both directions. As an encoded value it cannot clash with a pair, since
// lead bytes stop at 0xFC.
constexpr uint16_t kNone = 0xFFFF;

// Closes the gap between the two lead ranges: 0x9F is row 30 and 0xE0 is row 31, up to row 59 for
// 0xFC.
int LeadRow(uint8_t lead) {
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 0x1F;
  return -1;
}

// Three bytes are enough because callers pass 16-bit units: 0x3042 becomes E3 81 82.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Code unit -> bytes (one byte below 0x100), built once from the decoding tables and the exceptions.
const std::array<uint16_t, 0x10000>& EncodeTable() {
  static const std::unique_ptr<std::array<uint16_t, 0x10000>> table = [] {
    auto t = std::make_unique<std::array<uint16_t, 0x10000>>();
    t->fill(kNone);
    // The first bytes that decode to a character, single bytes before pairs, as
    // make_cp932_tables counts them; the exceptions then put the encoder's own choice in.
    for (int b = 0; b < 256; ++b)
      if (kSingle[b] != kNone && (*t)[kSingle[b]] == kNone) (*t)[kSingle[b]] = uint16_t(b);
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      int row = LeadRow(uint8_t(lead));
      if (row < 0) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        uint16_t unit = kPairs[row][trail - 0x40];
        // Lead 0x82 with trail 0xA0 reads row 1, column 0x60, and is stored as 0x82A0. An entry
        // already filled is kept, so the order of the loops decides between duplicates.
        if (unit != kNone && (*t)[unit] == kNone) (*t)[unit] = uint16_t(lead << 8 | trail);
      }
    }
    // Must come last, as it overwrites what the loops chose.
    for (const auto& e : kEncodeExceptions) (*t)[e[0]] = e[1];
    return t;
  }();
  return *table;
}

}  // namespace

std::string TableCp932ToUtf8(BytesView sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = uint8_t(sjis[i]);
    uint16_t unit = kSingle[b];
    if (unit == kNone) {
      int row = LeadRow(b);
      // A lead byte at the very end has no trail to read and stays unconverted.
      if (row >= 0 && i + 1 < sjis.size()) {
        const auto trail = uint8_t(sjis[i + 1]);
        if (trail >= 0x40 && trail <= 0xFC) unit = kPairs[row][trail - 0x40];
        if (unit != kNone) ++i;
      }
    }
    if (unit == kNone) {
      out += "\xEF\xBF\xBD";
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::optional<Bytes> TableUtf8ToCp932(std::string_view utf8) {
  const std::array<uint16_t, 0x10000>& table = EncodeTable();
  Bytes out;
  for (size_t i = 0; i < utf8.size();) {
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data()) + i;
    const size_t left = utf8.size() - i;
    uint32_t cp;
    size_t length;
    if (u[0] < 0x80) {
      cp = u[0];
      length = 1;
    } else if ((u[0] & 0xE0) == 0xC0 && left >= 2 && (u[1] & 0xC0) == 0x80) {
      cp = uint32_t(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
      length = 2;
      // Refuses overlong forms: C0 80 would give 0, which belongs in one byte. The three-byte
      // branch does the same below 0x800 and also refuses surrogates.
      if (cp < 0x80) return std::nullopt;
    } else if ((u[0] & 0xF0) == 0xE0 && left >= 3 && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
      cp = uint32_t(u[0] & 0x0F) << 12 | uint32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
      length = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
    } else {
      // Four-byte characters lie outside the code page, and anything else is not UTF-8.
      return std::nullopt;
    }
    // The branches above yield at most 0xFFFF, so cp always fits the table.
    uint16_t bytes = table[cp];
    if (bytes == kNone) return std::nullopt;
    // 0x82A0 is written as 82 A0, while 0x41 is written as the single byte 41.
    if (bytes >= 0x100) out += char(bytes >> 8);
    out += char(bytes & 0xFF);
    i += length;
  }
  return out;
}

}  // namespace kab::web
