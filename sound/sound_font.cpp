#include "sound/sound_font.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace kab::reader {

namespace {

// Smallest first: SDL_mixer loads the soundfont again for every MIDI file it opens, and a large one
// takes a second or more.
constexpr std::array<const char*, 7> kDebianSoundFonts = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/MuseScore_General.sf2",
    "/usr/share/sounds/sf3/MuseScore_General.sf3",
    "/usr/share/soundfonts/default.sf2",
    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

}  // namespace

std::string ChooseSoundFont(const char* setting) {
  if (setting != nullptr && *setting != '\0') return setting;
  for (const char* candidate : kDebianSoundFonts) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

}  // namespace kab::reader
