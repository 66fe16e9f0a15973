#include "language_server/text.h"

#include <algorithm>
#include <cstring>

namespace kab::lsp {

namespace {

// The length of the UTF-8 sequence that starts with byte, 1 for a byte that starts none.
size_t SequenceLength(unsigned char byte) {
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  return 1;
}

}  // namespace

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

size_t ByteOfUtf16(std::string_view utf8, size_t units) {
  size_t i = 0, counted = 0;
  while (i < utf8.size() && counted < units) {
    const size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    counted += n == 4 ? 2 : 1;
    i += n;
  }
  return std::min(i, utf8.size());
}

TextLines::TextLines(std::string_view text) : text_(text) {
  // LF ends most lines: found by memchr, with a CR looked for inside each piece (a CR LF, or a CR
  // alone, which ends a line too).
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  size_t start = 0;
  for (const char* p = begin; p < end;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* piece_end = lf == nullptr ? end : lf;
    for (const char* cr; (cr = static_cast<const char*>(std::memchr(p, '\r', size_t(piece_end - p)))) != nullptr;) {
      if (cr + 1 == lf) break;  // CR LF: one line end, at the LF below
      starts_.push_back(start);
      ends_.push_back(size_t(cr - begin));
      start = size_t(cr - begin) + 1;
      p = cr + 1;
    }
    if (lf == nullptr) break;
    starts_.push_back(start);
    ends_.push_back(size_t(lf - begin) - (lf > begin + start && lf[-1] == '\r' ? 1 : 0));
    start = size_t(lf - begin) + 1;
    p = lf + 1;
  }
  starts_.push_back(start);
  ends_.push_back(text.size());
}

std::string_view TextLines::Line(size_t k) const {
  if (k >= starts_.size()) return {};
  return text_.substr(starts_[k], ends_[k] - starts_[k]);
}

size_t TextLines::Offset(size_t line, size_t character) const {
  if (line >= starts_.size()) return text_.size();
  return starts_[line] + ByteOfUtf16(Line(line), character);
}

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  // "file://host/path": only the local host's files are ours.
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  uri.remove_prefix(slash);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string UriOfPath(std::string_view path) {
  std::string uri = "file://";
  for (const char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[u >> 4];
      uri += kHex[u & 15];
    }
  }
  return uri;
}

}  // namespace kab::lsp
