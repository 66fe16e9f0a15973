// message_table: a program's texts, each written once in UTF-8 beside the label that selects it,
// and handed out as the Shift-JIS bytes the programs print, converted at the first use.
// Trap: a table is indexed by its labels' values, so InLabelOrder must hold for it: a text moved,
// added or left out would otherwise be printed under its neighbour's label.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "formats/bytes.h"
#include "formats/cp932.h"

namespace kab {

// Label: an enum class whose values count from 0 and end with kCount.
template <typename Label>
struct MessageEntry {
  Label label;
  std::string_view text;  // UTF-8
};

// Entry i carries label i, and there is one entry for each label.
template <typename Label, size_t N>
constexpr bool InLabelOrder(const MessageEntry<Label> (&entries)[N]) {
  if (N != size_t(Label::kCount)) return false;
  for (size_t i = 0; i < N; ++i)
    if (size_t(entries[i].label) != i) return false;
  return true;
}

// The text of label in entries, as Shift-JIS. The whole table is converted at the first call and
// kept; a text with no Shift-JIS form stays as written. entries: a table at namespace scope.
//   BytesView Text(Msg msg) { return ShiftJisText<kMessages>(msg); }
template <const auto& entries>
BytesView ShiftJisText(decltype(entries[0].label) label) {
  static const auto table = [] {
    std::array<Bytes, std::size(entries)> sjis;
    for (size_t i = 0; i < sjis.size(); ++i)
      sjis[i] = Utf8ToCp932(entries[i].text).value_or(Bytes(entries[i].text));
    return sjis;
  }();
  return table[size_t(label)];
}

}  // namespace kab
