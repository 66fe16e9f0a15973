// device_player: a player whose sound device is opened on demand, and the one entry of the sound
// module, the shared library that holds the SDL2_mixer player so that KAB's start does not wait for
// the dynamic linker to load SDL, its mixer and their decoders.
// Trap: the module is loaded with dlopen and never unloaded: SDL's audio thread and the mixer's
// hooks point into it until the process ends.
#pragma once

#include <functional>
#include <string>

#include "sound/player.h"

namespace kab::reader {

class DevicePlayer : public NotifyingPlayer {
 public:
  // The one attempt at the device; later calls return its outcome.
  virtual bool OpenDevice() = 0;
  // Told once, why there is no sound, when the attempt fails.
  virtual void OnDeviceFailure(std::function<void(const std::string&)> failed) = 0;
};

// The module's file, and its entry: extern "C" DevicePlayer* kab_sound_create(), a player made
// with its device opened later, owned by the caller.
inline constexpr char kSoundModuleFile[] = "libkab_sound_sdl.so";
inline constexpr char kSoundModuleEntry[] = "kab_sound_create";
using SoundModuleEntry = DevicePlayer* (*)();

}  // namespace kab::reader
