#include "language_server/incremental_source.h"

#include <algorithm>
#include <cstring>

#include "formats/cp932.h"

namespace kab::lsp {

namespace {

void LineStarts(std::string_view text, std::vector<size_t>& starts) {
  starts.clear();
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(text.data() + text.size() - p))));)
    starts.push_back(size_t(++p - text.data()));
}

bool Acceptable(std::string_view utf8) {
  return !utf8.starts_with("\xEF\xBB\xBF") && utf8.find('\x1A') == std::string_view::npos;
}

}  // namespace

bool IncrementalSource::Rebuild(std::string_view utf8) {
  valid_ = false;
  std::optional<Bytes> sjis = Utf8ToCp932(utf8);
  if (!sjis) return false;
  utf8_.assign(utf8);
  sjis_ = std::move(*sjis);
  LineStarts(utf8_, utf8_lines_);
  LineStarts(sjis_, sjis_lines_);
  valid_ = utf8_lines_.size() == sjis_lines_.size();
  return valid_;
}

std::optional<BytesView> IncrementalSource::Convert(std::string_view utf8) {
  if (!Acceptable(utf8)) {
    valid_ = false;
    return std::nullopt;
  }
  if (!valid_) return Rebuild(utf8) ? std::optional<BytesView>(sjis_) : std::nullopt;
  if (utf8 == utf8_) return BytesView(sjis_);
  // The lines before the first difference and after the last stay as they were converted.
  const size_t limit = std::min(utf8.size(), utf8_.size());
  size_t prefix = size_t(std::mismatch(utf8.begin(), utf8.begin() + long(limit), utf8_.begin()).first - utf8.begin());
  size_t suffix = 0;
  while (suffix < limit - prefix && utf8[utf8.size() - 1 - suffix] == utf8_[utf8_.size() - 1 - suffix]) ++suffix;
  // Whole lines: the kept head ends after an LF, the kept tail starts after one.
  const auto head = std::upper_bound(utf8_lines_.begin(), utf8_lines_.end(), prefix);
  const size_t head_lines = size_t(head - utf8_lines_.begin());  // lines kept whole at the start
  const size_t utf8_head = head_lines == 0 ? 0 : utf8_lines_[head_lines - 1];
  const size_t sjis_head = head_lines == 0 ? 0 : sjis_lines_[head_lines - 1];
  // The old tail starts at the first line start at or after old_end - suffix, and past the head.
  const size_t old_tail_at = std::max(utf8_.size() - suffix, utf8_head);
  const auto tail = std::lower_bound(utf8_lines_.begin() + long(head_lines), utf8_lines_.end(), old_tail_at);
  const size_t utf8_tail = tail == utf8_lines_.end() ? utf8_.size() : *tail;
  const size_t sjis_tail = tail == utf8_lines_.end() ? sjis_.size() : sjis_lines_[size_t(tail - utf8_lines_.begin())];
  const size_t kept_tail = utf8_.size() - utf8_tail;
  std::optional<Bytes> middle = Utf8ToCp932(utf8.substr(utf8_head, utf8.size() - kept_tail - utf8_head));
  if (!middle) {
    valid_ = false;
    return std::nullopt;
  }
  Bytes sjis;
  sjis.reserve(sjis_head + middle->size() + (sjis_.size() - sjis_tail));
  sjis.append(sjis_, 0, sjis_head);
  sjis += *middle;
  sjis.append(sjis_, sjis_tail, std::string::npos);
  sjis_ = std::move(sjis);
  utf8_.assign(utf8);
  LineStarts(utf8_, utf8_lines_);
  LineStarts(sjis_, sjis_lines_);
  valid_ = utf8_lines_.size() == sjis_lines_.size();
  return valid_ ? std::optional<BytesView>(sjis_) : std::nullopt;
}

}  // namespace kab::lsp
