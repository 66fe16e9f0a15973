// The sound module's entry: the only symbol it shows (the static libraries inside are hidden by
// the link, see sound/CMakeLists.txt).
#include "sound/device_player.h"
#include "sound/sdl_player.h"

extern "C" __attribute__((visibility("default"))) kab::reader::DevicePlayer* kab_sound_create() {
  try {
    return kab::reader::SdlPlayer::Create(kab::reader::SdlPlayer::DeviceOpening::kLater).release();
  } catch (...) {
    return nullptr;  // nothing may leave a C entry
  }
}
