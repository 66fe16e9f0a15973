#include "sound/sdl_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <system_error>
#include <utility>

#include "sound/midi_length.h"

namespace kab::reader {

namespace {

constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
// About 23 ms a buffer: short enough that a sound effect starts with its page.
constexpr int kChunkFrames = 1024;
constexpr int kFrameBytes = kChannels * 2;

// The one channel a WAV file plays on.
constexpr int kWavChannel = 0;
// MIDI data above this (a MIDI file, an RMID file's data chunk) is no MIDI file of the era (tens of
// KB) and is not read.
constexpr uint32_t kMaxRmidData = 16u << 20;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// SDL_mixer's hook takes no argument: this is the one player it reports to.
std::atomic<SdlPlayer*> active_player{nullptr};

std::string SdlError() {
  const char* error = SDL_GetError();
  return error != nullptr && *error != '\0' ? error : "unknown SDL error";
}

}  // namespace

std::string ChooseTimidityConfig() {
  for (const char* candidate : {"/etc/timidity.cfg", "/etc/timidity/freepats.cfg", "/etc/timidity/timidity.cfg"}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return "/etc/timidity.cfg";
}

std::unique_ptr<SdlPlayer> SdlPlayer::Create(DeviceOpening opening) {
  auto player = std::unique_ptr<SdlPlayer>(new SdlPlayer());
  if (opening == DeviceOpening::kNow) player->OpenDevice();
  return player;
}

SdlPlayer::SdlPlayer() {
  SdlPlayer* expected = nullptr;
  const bool first = active_player.compare_exchange_strong(expected, this);
  assert(first && "only one SdlPlayer at a time");
  (void)first;
}

bool SdlPlayer::OpenDevice() {
  if (std::exchange(device_tried_, true)) return device_open_;
  TryOpenDevice();
  if (!device_open_ && device_failed_) device_failed_(device_error_);
  return device_open_;
}

void SdlPlayer::TryOpenDevice() {
  sound_font_ = ChooseSoundFont(SDL_getenv("KAB_SOUNDFONT"));
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    device_error_ = "cannot start SDL audio: " + SdlError();
    return;
  }
  sdl_initialised_ = true;
  // Before Mix_Init, which tries the MIDI synthesizers. Decoders that are missing only make their
  // formats fail to open.
  if (!sound_font_.empty()) Mix_SetSoundFonts(sound_font_.c_str());
  // Without a configuration named, the built-in synthesizer falls back to "timidity.cfg" in the
  // current directory, which may be a novel's: the configuration is always an absolute system
  // path (one that does not exist leaves that synthesizer out). TIMIDITY_CFG, the user's own
  // choice, still wins inside SDL_mixer.
  Mix_SetTimidityCfg(ChooseTimidityConfig().c_str());
  const int decoders =
      Mix_Init(MIX_INIT_MID | MIX_INIT_OGG | MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_MOD | MIX_INIT_OPUS);
  midi_available_ = (decoders & MIX_INIT_MID) != 0;
  // No format changes allowed: SDL converts for the hardware, and the mixer always works in the one
  // format above.
  if (Mix_OpenAudioDevice(kFrequency, AUDIO_S16SYS, kChannels, kChunkFrames, nullptr, 0) != 0) {
    device_error_ = "cannot open the audio device: " + SdlError();
    return;
  }
  device_open_ = true;
  Mix_HookMusicFinished(&SdlPlayer::MusicFinishedHook);
  Mix_ChannelFinished(&SdlPlayer::ChannelFinishedHook);
  Mix_SetPostMix(&SdlPlayer::PostMixHook, nullptr);
}

SdlPlayer::~SdlPlayer() {
  if (device_open_) {
    Mix_HookMusicFinished(nullptr);
    Mix_ChannelFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    // Quietly: nobody is left to be told of an abort.
    Mix_HaltMusic();
    Mix_HaltChannel(kWavChannel);
    if (music_ != nullptr) Mix_FreeMusic(music_);
    if (chunk_ != nullptr) Mix_FreeChunk(chunk_);
    Mix_CloseAudio();
  }
  if (sdl_initialised_) {
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  active_player.store(nullptr);
}

void SdlPlayer::SetFileName(const fs::path& file) { file_ = file; }

void SdlPlayer::Open() {
  Close();
  OpenDevice();
  if (!device_open_) throw MediaDeviceError(device_error_);
  // The name goes to the C library as the bytes stand; SDL_mixer decides the format from the
  // file's first bytes, not from its extension.
  SDL_RWops* source = SDL_RWFromFile(file_.c_str(), "rb");
  if (source == nullptr) throw MediaDeviceError("cannot open " + file_.string() + ": " + SdlError());
  unsigned char head[12] = {};
  const bool riff = SDL_RWread(source, head, 1, sizeof head) == sizeof head && std::memcmp(head, "RIFF", 4) == 0;
  if (riff) {
    LoadRiff(source, std::string(reinterpret_cast<const char*>(head) + 8, 4));
  } else if (std::memcmp(head, "MThd", 4) == 0) {
    SDL_RWseek(source, 0, RW_SEEK_SET);
    LoadMidi(source, kMaxRmidData + 1);
  } else {
    SDL_RWseek(source, 0, RW_SEEK_SET);
    music_ = Mix_LoadMUS_RW(source, 1);
  }
  if (music_ == nullptr && chunk_ == nullptr)
    throw MediaDeviceError("cannot play " + file_.string() + ": " + SdlError());
  std::lock_guard lock(mutex_);
  state_ = State::kIdle;
}

// Takes source, 12 bytes read. A failure leaves music_ and chunk_ empty with SDL's error set.
void SdlPlayer::LoadRiff(SDL_RWops* source, const std::string& form) {
  if (form == "WAVE") {
    SDL_RWseek(source, 0, RW_SEEK_SET);
    chunk_ = Mix_LoadWAV_RW(source, 1);
    return;
  }
  if (form != "RMID") {
    SDL_RWseek(source, 0, RW_SEEK_SET);
    music_ = Mix_LoadMUS_RW(source, 1);
    return;
  }
  // The chunks after the form: a four-byte name, a four-byte size, the data padded to an even size.
  unsigned char chunk[8];
  while (SDL_RWread(source, chunk, 1, sizeof chunk) == sizeof chunk) {
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) != 0) {
      if (SDL_RWseek(source, int64_t(size) + (size & 1), RW_SEEK_CUR) < 0) break;
      continue;
    }
    if (size > kMaxRmidData) break;
    LoadMidi(source, size);
    return;
  }
  SDL_RWclose(source);
  SDL_SetError("no MIDI data in the RMID file");
}

// Takes source, at the MIDI data; reads at most size bytes of it. The play's length comes from the
// data, since the synthesizer's own end comes seconds late.
void SdlPlayer::LoadMidi(SDL_RWops* source, uint32_t size) {
  midi_data_.clear();
  char buffer[16384];
  while (midi_data_.size() < size) {
    const size_t got = SDL_RWread(source, buffer, 1, std::min(sizeof buffer, size_t(size) - midi_data_.size()));
    if (got == 0) break;
    midi_data_.append(buffer, got);
  }
  SDL_RWclose(source);
  if (midi_data_.size() > kMaxRmidData) {
    SDL_SetError("the MIDI file is too large");
    midi_data_.clear();
    return;
  }
  music_ = Mix_LoadMUS_RW(SDL_RWFromConstMem(midi_data_.data(), int(midi_data_.size())), 1);
  if (music_ == nullptr) return;
  const std::optional<double> seconds = MidiFileSeconds(midi_data_);
  if (seconds) play_frames_ = int64_t(*seconds * kFrequency);
}

void SdlPlayer::SetNotify(bool notify) { notify_ = notify; }

void SdlPlayer::Play() {
  if (music_ == nullptr && chunk_ == nullptr) throw MediaDeviceError("play: no file is open");
  const bool notify = std::exchange(notify_, false);
  bool ringing = false;
  {
    std::lock_guard lock(mutex_);
    notify_this_play_ = notify;
    if (state_ == State::kPlaying) return;
    ringing = std::exchange(ringing_, false);
  }
  // A MIDI play ended at its file's end while its last notes still rang: halted now, so that the
  // synthesizer's own late end is not taken for the end of the play that starts.
  if (ringing) Mix_HaltMusic();
  {
    std::lock_guard lock(mutex_);
    // Before the play starts: a very short file may end before Mix_PlayMusic returns.
    state_ = State::kPlaying;
    end_frame_ = chunk_ == nullptr && play_frames_ ? mixed_frames_ + *play_frames_ : -1;
  }
  // Once through; after the end, SDL has halted the music and this starts it from the beginning.
  const bool failed =
      chunk_ != nullptr ? Mix_PlayChannel(kWavChannel, chunk_, 0) < 0 : Mix_PlayMusic(music_, 1) != 0;
  if (failed) {
    const std::string error = SdlError();
    {
      std::lock_guard lock(mutex_);
      state_ = State::kIdle;
      notify_this_play_ = false;
    }
    throw MediaDeviceError("cannot play " + file_.string() + ": " + error);
  }
}

void SdlPlayer::Close() {
  bool aborted = false;
  {
    std::lock_guard lock(mutex_);
    // Decided here, before the halt: the hook that Mix_HaltMusic runs finds the state no longer
    // playing and reports nothing, and a natural end that came first has already been reported.
    aborted = state_ == State::kPlaying && notify_this_play_;
    state_ = State::kIdle;
    notify_this_play_ = false;
    ringing_ = false;
    end_frame_ = -1;
  }
  // Not under the lock: the halts run the hooks on this thread, and the hooks take the lock.
  if (music_ != nullptr) {
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
  }
  midi_data_.clear();
  play_frames_.reset();
  if (chunk_ != nullptr) {
    Mix_HaltChannel(kWavChannel);
    Mix_FreeChunk(chunk_);
    chunk_ = nullptr;
  }
  if (aborted) queue_.Push(PlayResult::kAborted);
}

void SdlPlayer::MusicFinishedHook() {
  if (SdlPlayer* player = active_player.load()) player->MusicFinished();
}

void SdlPlayer::ChannelFinishedHook(int channel) {
  if (channel != kWavChannel) return;
  if (SdlPlayer* player = active_player.load()) player->MusicFinished();
}

void SdlPlayer::PostMixHook(void*, uint8_t*, int bytes) {
  if (SdlPlayer* player = active_player.load()) player->Mixed(bytes / kFrameBytes);
}

// On SDL's audio thread with SDL's audio lock held, after each buffer: the device's clock, which
// ends a MIDI play at its file's end. The music goes on ringing until the next Play or Close.
void SdlPlayer::Mixed(int frames) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    mixed_frames_ += frames;
    if (state_ != State::kPlaying || end_frame_ < 0 || mixed_frames_ < end_frame_) return;
    state_ = State::kEnded;
    end_frame_ = -1;
    ringing_ = true;
    notify = std::exchange(notify_this_play_, false);
  }
  if (notify) queue_.Push(PlayResult::kSuccessful);
}

// On SDL's audio thread with SDL's audio lock held, or inside Mix_HaltMusic: no SDL calls here.
void SdlPlayer::MusicFinished() {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kPlaying) return;
    state_ = State::kEnded;
    notify = std::exchange(notify_this_play_, false);
  }
  if (notify) queue_.Push(PlayResult::kSuccessful);
}

void SdlPlayer::SetWakeup(std::function<void()> wakeup) { queue_.SetWakeup(std::move(wakeup)); }

bool SdlPlayer::DeliverNotifications(const std::function<void(PlayResult)>& handler) {
  return queue_.Deliver(handler);
}

}  // namespace kab::reader
