// disk_audio: what SDL's disk audio driver wrote (the player's format: 16-bit little-endian stereo
// at 44,100 frames a second), read back by the sound tests to find where a sound is heard.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kabtest {

inline constexpr double kDiskAudioRate = 44100;

// Whether either channel of the frame is above the noise a silent play leaves.
inline bool LoudFrame(const std::string& bytes, size_t frame) {
  for (size_t channel = 0; channel < 2; ++channel) {
    const size_t i = (frame * 2 + channel) * 2;
    const auto sample = int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    if (std::abs(int(sample)) > 64) return true;
  }
  return false;
}

}  // namespace kabtest
