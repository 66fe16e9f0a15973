// sdl_player: Player1 over SDL2_mixer: one file at a time, decoded by what the file holds, whatever
// its extension. WAV goes through SDL's own WAV loader (PCM, A-law, µ-law, MS ADPCM, IMA ADPCM: the
// era's sound recorders wrote the ADPCM kinds, which SDL_mixer's streaming music does not decode) and
// plays as a sample on one channel; a RIFF "RMID" file is the MIDI file of its "data" chunk; the
// rest (MIDI through FluidSynth, OGG, FLAC, MP3, modules) plays as SDL "music". A MIDI play ends
// when the device has played the file's length (midi_length.h), not when FluidSynth says so.
// Trap: the end of a play is reported by SDL on its audio thread, and SDL reports a halt by Close the
// same way; the player tells the two apart by its own state, so a Close gives kAborted, never
// kSuccessful. Only one SdlPlayer may exist at a time: SDL_mixer's music is process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sound/device_player.h"
#include "sound/sound_font.h"

struct _Mix_Music;
struct Mix_Chunk;
struct SDL_RWops;

namespace kab::reader {

// The built-in MIDI synthesizer's configuration: the first existing of the system's, else one of
// their absolute paths (which then fails to load): never a name relative to the current directory.
std::string ChooseTimidityConfig();

class SdlPlayer : public DevicePlayer {
 public:
  enum class DeviceOpening { kNow, kLater };
  // Opens the audio device (16-bit signed stereo at 44100 Hz; SDL converts for the hardware) now,
  // or with kLater at OpenDevice or the first Open: probing ALSA, PulseAudio and the synthesizers
  // takes tens of milliseconds that a window should not wait for. When no device can be opened the
  // player still works, but every Open throws MediaDeviceError and DeviceError says why.
  // SDL_AUDIODRIVER and the other SDL settings apply.
  static std::unique_ptr<SdlPlayer> Create(DeviceOpening opening = DeviceOpening::kNow);
  // The one attempt at the device; later calls return its outcome. A failure is told once to the
  // function of OnDeviceFailure.
  bool OpenDevice() override;
  void OnDeviceFailure(std::function<void(const std::string&)> failed) override { device_failed_ = std::move(failed); }
  ~SdlPlayer() override;
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;

  void SetFileName(const fs::path& file) override;
  // Closes first when open. Throws MediaDeviceError when there is no device or the file cannot be
  // read or decoded.
  void Open() override;
  // The request holds for the next Play only.
  void SetNotify(bool notify) override;
  // From the start when the last play reached the end; a play in progress goes on and takes the new
  // notification request. Throws MediaDeviceError when nothing is open or SDL cannot play.
  void Play() override;
  void Close() override;

  void SetWakeup(std::function<void()> wakeup) override;
  bool DeliverNotifications(const std::function<void(PlayResult)>& handler) override;
  // True until the device is open, so also before the attempt of a player made with kLater.
  bool IsSilent() const override { return !device_open_; }

  // Empty when the device is open or not tried yet.
  const std::string& DeviceError() const { return device_error_; }
  // What MIDI files are played with; empty when no soundfont was found.
  const std::string& SoundFont() const { return sound_font_; }
  // Whether SDL_mixer has a MIDI synthesizer (FluidSynth, or its own Timidity); FluidSynth plays
  // only with a soundfont that loads, which Open finds out.
  bool MidiAvailable() const { return midi_available_; }

 private:
  enum class State { kIdle, kPlaying, kEnded };

  SdlPlayer();
  void TryOpenDevice();
  static void MusicFinishedHook();
  static void ChannelFinishedHook(int channel);
  static void PostMixHook(void* unused, uint8_t* stream, int bytes);
  void LoadRiff(SDL_RWops* source, const std::string& form);
  void LoadMidi(SDL_RWops* source, uint32_t size);
  void Mixed(int frames);
  void MusicFinished();

  NotificationQueue queue_;
  fs::path file_;
  _Mix_Music* music_ = nullptr;
  Mix_Chunk* chunk_ = nullptr;     // a WAV file, instead of music_
  std::string midi_data_;          // what music_ reads from for a MIDI file
  std::optional<int64_t> play_frames_;  // a MIDI file's length in frames, when it could be read
  bool notify_ = false;  // the request for the next Play
  bool device_tried_ = false;
  std::function<void(const std::string&)> device_failed_;
  bool sdl_initialised_ = false;
  bool device_open_ = false;
  bool midi_available_ = false;
  std::string device_error_;
  std::string sound_font_;

  // Shared with the audio thread.
  std::mutex mutex_;
  State state_ = State::kIdle;
  bool notify_this_play_ = false;
  int64_t mixed_frames_ = 0;  // every frame the device has been given
  int64_t end_frame_ = -1;    // where the MIDI play in progress ends
  bool ringing_ = false;      // a MIDI play ended there, and its music still sounds
};

}  // namespace kab::reader
