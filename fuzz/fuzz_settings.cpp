// fuzz_settings: arbitrary bytes as kab.ini. Whatever the file holds, its settings written back
// read as the same settings, writing them again changes nothing, the [READING] keys of other
// settings are written and read back too, and the file read from disk gives what the text gives.
//
// Input: the bytes of kab.ini.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fronts/kit/settings_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using kab::reader::settings::ParseSettings;
using kab::reader::settings::ReaderSettings;
using kab::reader::settings::UpdateSettingsText;

// Settings that differ from the parsed ones in every [READING] key, within the ranges read back.
ReaderSettings Other(ReaderSettings s) {
  s.auto_advance = !s.auto_advance;
  s.auto_speed = s.auto_speed == 0 ? 1000 : s.auto_speed - 1;
  s.skip_all = !s.skip_all;
  s.voice = !s.voice;
  s.voice_name = s.voice_name.empty() ? "Kyoko [ja]" : "";
  s.voice_rate = s.voice_rate == 10 ? -10 : 10;
  s.voice_volume = s.voice_volume == 0 ? 100 : 0;
  s.contrast = !s.contrast;
  s.top = s.top / -2 + 1;
  s.font_name = s.font_name.empty() ? "Noto Sans CJK JP" : "";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReaderSettings parsed = ParseSettings(text);
  const std::string written = UpdateSettingsText(text, parsed);
  KAB_FUZZ_CHECK(ParseSettings(written) == parsed);
  KAB_FUZZ_CHECK(UpdateSettingsText(written, parsed) == written);

  const ReaderSettings other = Other(parsed);
  const std::string changed = UpdateSettingsText(text, other);
  KAB_FUZZ_CHECK(ParseSettings(changed) == other);
  KAB_FUZZ_CHECK(ParseSettings(UpdateSettingsText(changed, parsed)) == parsed);

  const kabtest::TempDir& dir = kabfuzz::Scratch();
  dir.Empty();
  const std::filesystem::path file = dir.path() / "kab.ini";
  kabtest::WriteFile(file, text);
  KAB_FUZZ_CHECK(kab::reader::settings::ReadSettings(file) == parsed);
  return 0;
}
