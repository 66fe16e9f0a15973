#include "console/settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "formats/cp932.h"
#include "formats/records.h"

namespace kab {

namespace {
// Text that does not convert is kept as its UTF-8 bytes, so a message is never lost.
Bytes Sjis(std::string_view utf8) { return Utf8ToCp932(utf8).value_or(Bytes(utf8)); }
}  // namespace

std::optional<int> ParseKeyNumber(BytesView text) {
  std::optional<int32_t> v = ConvertNumber(text);
  if (!v || *v < 256 || *v > 32000) return std::nullopt;
  return *v;
}

std::optional<int> DefaultKeyFromSetting(const char* setting) {
  if (setting == nullptr) return kFixedDefaultKey;
  // A variable that is set but empty is parsed here too; only an unset one gives the default.
  return ParseKeyNumber(setting);
}

std::optional<Bytes> UnlockCodeFromSetting(const char* setting) {
  if (setting == nullptr) return Bytes(kFixedUnlockCode);
  BytesView s(setting);
  // The code stays text, so leading zeros count: "00000001" passes and "1" does not.
  if (s.size() != 8) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return Bytes(s);
}

std::optional<SourceEncoding> SourceEncodingFromSetting(const char* setting) {
  if (setting == nullptr) return SourceEncoding::kAuto;
  std::string s(setting);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (s == "auto") return SourceEncoding::kAuto;
  if (s == "sjis" || s == "shift-jis" || s == "shift_jis" || s == "cp932") return SourceEncoding::kSjis;
  if (s == "utf-8" || s == "utf8") return SourceEncoding::kUtf8;
  return std::nullopt;
}

// The banner goes out before the key is looked at, so a refused setting is reported below it.
std::optional<int> StartConsoleProgram(Console& console, BytesView title, BytesView credit) {
  console.WriteLine(title);
  console.WriteLine(credit);
  console.WriteLine("");
  std::optional<int> key = DefaultKeyFromSetting(std::getenv("KAB_DEFAULT_KEY"));
  if (!key) console.WriteLine(InvalidDefaultKeyMessage());
  return key;
}

Bytes InvalidDefaultKeyMessage() {
  return Sjis("環境変数 KAB_DEFAULT_KEY には 256 ～ 32000 の整数を指定してください.");
}
Bytes InvalidUnlockCodeMessage() {
  return Sjis("環境変数 KAB_UNLOCK_CODE には 8 桁の数字を指定してください.");
}
Bytes InvalidConsoleEncodingMessage() {
  return Sjis("環境変数 KAB_CONSOLE_ENCODING には sjis か utf-8 を指定してください.");
}

Bytes InvalidSourceEncodingMessage() {
  return Sjis("環境変数 KAB_SOURCE_ENCODING には auto, sjis か utf-8 を指定してください.");
}

Bytes InvalidDiagnosticsMessage() {
  return Sjis("環境変数 KAB_DIAGNOSTICS には classic か gnu を指定してください.");
}

Bytes InvalidStrictMessage() { return Sjis("環境変数 KAB_STRICT には 0 か 1 を指定してください."); }

std::optional<bool> StrictFromSetting(const char* setting) {
  const std::string_view s = setting == nullptr ? "" : setting;
  if (s.empty() || s == "0") return false;
  if (s == "1") return true;
  return std::nullopt;
}

}  // namespace kab
