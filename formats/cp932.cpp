#include "formats/cp932.h"

#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>

namespace kab {

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1 cast to the handle type, not as null; Convert must not run on
  // such a handle.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in; on an unconvertible or incomplete sequence calls on_bad(out) and skips one
  // byte, or gives up when on_bad is null.
  template <class OnBad>
  bool Convert(std::string_view in, std::string& out, OnBad on_bad) {
    // A reused descriptor may hold state from a call that gave up midway, so it is reset before
    // the first byte.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[1024];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, size_t(dst - buf));
      if (r == size_t(-1)) {
        // E2BIG only means buf is full: src has already moved past what was converted, so the next
        // pass continues there.
        if (errno == E2BIG) continue;
        if (!on_bad(out)) return false;
        // Only one byte is dropped, so 0x81 0x20 gives one replacement and then an ordinary space.
        ++src;
        --src_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dst_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buf, size_t(dst - buf));
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Cp932ToUtf8(BytesView sjis) {
  static thread_local Iconv conv("UTF-8", "CP932");
  std::string out;
  // A two-byte character usually takes three in UTF-8; halfwidth katakana grow from one to three,
  // and the string may then reallocate.
  out.reserve(sjis.size() * 3 / 2);
  if (!conv.ok()) return Bytes(sjis);
  conv.Convert(sjis, out, [](std::string& o) {
    o += "\xEF\xBF\xBD";
    return true;
  });
  return out;
}

std::optional<Bytes> Utf8ToCp932(std::string_view utf8) {
  static thread_local Iconv conv("CP932", "UTF-8");
  if (!conv.ok()) return std::nullopt;
  Bytes out;
  if (!conv.Convert(utf8, out, [](std::string&) { return false; })) return std::nullopt;
  return out;
}

Bytes LocaleToCp932(std::string_view text) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') return Bytes(text);
  Iconv conv("CP932", codeset);
  if (!conv.ok()) return Bytes(text);
  Bytes out;
  if (!conv.Convert(text, out, [](std::string&) { return false; })) return Bytes(text);
  return out;
}

namespace {

// The format controls that reorder, hide or join what a reader sees (the bidirectional overrides,
// embeddings and isolates, the zero-width marks and joiners, the line and paragraph separators, the
// byte order mark) at utf8[i], as their code point; 0 for anything else. A name that holds U+202E
// would otherwise show its end first.
unsigned HiddenFormatControlAt(std::string_view utf8, size_t i) {
  const auto at = [&](size_t k) { return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0u; };
  if (at(0) == 0xD8 && at(1) == 0x9C) return 0x061C;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 0xFEFF;
  if (at(0) != 0xE2) return 0;
  const unsigned code = 0x2000 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
  if (at(1) < 0x80 || at(1) > 0x81 || at(2) < 0x80 || at(2) > 0xBF) return 0;
  const bool hidden = (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
                      (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x2069);
  return hidden ? code : 0;
}

// Appends c (a control) in its visible form.
void AppendEscaped(std::string& out, unsigned c) {
  static const char kHex[] = "0123456789ABCDEF";
  if (c < 0x20) {
    out += '^';
    // 0x07 gives '@' + 7, so ^G.
    out += char('@' + c);
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

bool IsCrLfAt(std::string_view text, size_t i) {
  return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
}

bool IsSecondByte(unsigned char u) { return (u >= 0x40 && u <= 0x7E) || (u >= 0x80 && u <= 0xFC); }

}  // namespace

std::string EscapeControlsUtf8(std::string_view utf8, bool keep_crlf) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto u = static_cast<unsigned char>(utf8[i]);
    if (keep_crlf && IsCrLfAt(utf8, i)) {
      out += "\r\n";
      ++i;
    } else if (u < 0x20 || u == 0x7F) {
      AppendEscaped(out, u);
    } else if (u == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: the terminal would take it for ESC and a letter (U+009B is CSI).
      AppendEscaped(out, static_cast<unsigned char>(utf8[i + 1]));
      ++i;
    } else if (const unsigned code = HiddenFormatControlAt(utf8, i)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[(code >> shift) & 15];
      i += code < 0x800 ? 1 : 2;
    } else {
      out += char(u);
    }
  }
  return out;
}

Bytes EscapeControlsSjis(BytesView sjis, bool keep_crlf) {
  Bytes out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto u = static_cast<unsigned char>(sjis[i]);
    if (IsLeadByte(sjis[i]) && i + 1 < sjis.size() && IsSecondByte(static_cast<unsigned char>(sjis[i + 1]))) {
      // A pair is one character whatever its second byte looks like.
      out += sjis.substr(i, 2);
      ++i;
    } else if (keep_crlf && IsCrLfAt(sjis, i)) {
      out += "\r\n";
      ++i;
    } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
      AppendEscaped(out, u);
    } else {
      out += char(u);
    }
  }
  return out;
}

}  // namespace kab
