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
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in; on an unconvertible or incomplete sequence calls on_bad(out) and skips one
  // byte, or gives up when on_bad is null.
  template <class OnBad>
  bool Convert(std::string_view in, std::string& out, OnBad on_bad) {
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
        if (errno == E2BIG) continue;
        if (!on_bad(out)) return false;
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

}  // namespace kab
