// Player1 for real (SDL2_mixer with SDL's disk driver, whose output file shows that a file really
// sounded) and its silent twin: open, play, the one notification at the end or at a Close, the
// automatic rewind, and the media device error for missing, broken and device-less files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disk_audio.h"
#include "test_support.h"
#include "sound/midi_length.h"
#include "sound/module_player.h"
#include "sound/sdl_player.h"
#include "sound/silent_player.h"

namespace kab::reader {
namespace {

using namespace std::chrono_literals;
using Results = std::vector<PlayResult>;

// A Standard MIDI File of one piano note, half a second at the default tempo.
const std::string kOneNoteMidi = std::string(
    "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
    "MTrk\x00\x00\x00\x0F"
    "\x00\xC0\x00"
    "\x00\x90\x3C\x64"
    "\x60\x80\x3C\x40"
    "\x00\xFF\x2F\x00",
    14 + 8 + 15);

// A Standard MIDI File of the chunks given: the header (format, tracks, division), then each track.
std::string Smf(int format, int division, const std::vector<std::string>& tracks) {
  std::string file = std::string("MThd\x00\x00\x00\x06", 8);
  for (int v : {format, int(tracks.size()), division}) {
    file += char((v >> 8) & 0xFF);
    file += char(v & 0xFF);
  }
  for (const std::string& track : tracks) {
    file += "MTrk";
    for (int shift : {24, 16, 8, 0}) file += char((track.size() >> shift) & 0xFF);
    file += track;
  }
  return file;
}
std::string Bytes(std::initializer_list<int> bytes) {
  std::string b;
  for (int v : bytes) b += char(v);
  return b;
}

// ----- Sound files of the era, written here sample by sample -----

void PutLe16(std::string& b, int v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void PutLe32(std::string& b, uint32_t v) {
  PutLe16(b, int(v & 0xFFFF));
  PutLe16(b, int(v >> 16));
}

// A third of a second of a 440 Hz tone, loud enough to be told from silence after any of the
// encodings below.
std::vector<int16_t> Tone(int rate) {
  std::vector<int16_t> samples(size_t(rate / 3));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / rate));
  return samples;
}

// A RIFF WAVE file: "fmt " with its extra bytes (the ADPCM kinds' block layout), then "data".
std::string Wav(int format, int channels, int rate, int bits, int block_align, const std::string& fmt_extra,
                const std::string& data, int frames_per_block = 1) {
  std::string fmt;
  PutLe16(fmt, format);
  PutLe16(fmt, channels);
  PutLe32(fmt, uint32_t(rate));
  PutLe32(fmt, uint32_t(int64_t(rate) * block_align / frames_per_block));
  PutLe16(fmt, block_align);
  PutLe16(fmt, bits);
  if (format != 1) PutLe16(fmt, int(fmt_extra.size()));
  fmt += fmt_extra;
  std::string body = "WAVEfmt ";
  PutLe32(body, uint32_t(fmt.size()));
  body += fmt + "data";
  PutLe32(body, uint32_t(data.size()));
  body += data;
  if (data.size() % 2) body += '\0';
  std::string file = "RIFF";
  PutLe32(file, uint32_t(body.size()));
  return file + body;
}

// G.711, as the telephone codecs of the era wrote it.
int Segment(int value, const int (&ends)[8]) {
  int seg = 0;
  while (seg < 8 && value > ends[seg]) ++seg;
  return seg;
}
char ALaw(int16_t sample) {
  static constexpr int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  const int seg = Segment(value, kEnds);
  if (seg >= 8) return char(0x7F ^ mask);
  const int code = seg << 4 | ((seg < 2 ? value >> 1 : value >> seg) & 0xF);
  return char(code ^ mask);
}
char MuLaw(int16_t sample) {
  static constexpr int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  value = std::min(value, 8159) + 33;
  const int seg = Segment(value, kEnds);
  if (seg >= 8) return char(0x7F ^ mask);
  return char((seg << 4 | ((value >> (seg + 1)) & 0xF)) ^ mask);
}

// IMA ADPCM, mono: blocks of 256 bytes, a four-byte head (first sample, step index) and 505
// samples, low nibble first.
std::string ImaAdpcmWav(int rate) {
  static constexpr int kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
      31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
      544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
      2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
      9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static constexpr int kIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  constexpr int kBlock = 256, kPerBlock = (kBlock - 4) * 2 + 1;
  const std::vector<int16_t> tone = Tone(rate);
  std::string data;
  int index = 0;
  for (size_t start = 0; start + kPerBlock <= tone.size(); start += kPerBlock) {
    int predicted = tone[start];
    PutLe16(data, predicted);
    data += char(index);
    data += '\0';
    for (int i = 1; i < kPerBlock; i += 2) {
      int nibbles[2];
      for (int& nibble : nibbles) {
        const int sample = tone[start + size_t(i) + size_t(&nibble - nibbles)];
        int delta = sample - predicted, step = kSteps[index], code = 0, moved = step >> 3;
        const int sign = delta < 0 ? 8 : 0;
        delta = std::abs(delta);
        for (int bit = 4; bit >= 1; bit >>= 1, step >>= 1) {
          if (delta >= step) {
            code |= bit;
            delta -= step;
            moved += step;
          }
        }
        predicted = std::clamp(sign ? predicted - moved : predicted + moved, -32768, 32767);
        index = std::clamp(index + kIndexMoves[code], 0, 88);
        nibble = code | sign;
      }
      data += char(nibbles[0] | nibbles[1] << 4);
    }
  }
  std::string extra;
  PutLe16(extra, kPerBlock);
  return Wav(0x11, 1, rate, 4, kBlock, extra, data, kPerBlock);
}

// MS ADPCM, mono, always with the first of the seven standard predictors: blocks of 256 bytes, a
// seven-byte head (predictor, delta, the two samples before) and 498 more samples, high nibble first.
std::string MsAdpcmWav(int rate) {
  static constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  static constexpr int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  constexpr int kBlock = 256, kPerBlock = (kBlock - 7) * 2 + 2;
  const std::vector<int16_t> tone = Tone(rate);
  std::string data;
  for (size_t start = 0; start + kPerBlock <= tone.size(); start += kPerBlock) {
    int delta = 64, older = tone[start], newer = tone[start + 1];
    data += '\0';
    PutLe16(data, delta);
    PutLe16(data, newer);
    PutLe16(data, older);
    for (int i = 2; i < kPerBlock; i += 2) {
      int nibbles[2];
      for (int& nibble : nibbles) {
        const int sample = tone[start + size_t(i) + size_t(&nibble - nibbles)];
        const int code = std::clamp(int(std::lround(double(sample - newer) / delta)), -8, 7);
        older = newer;
        newer = std::clamp(newer + code * delta, -32768, 32767);
        nibble = code & 0xF;
        delta = std::max(16, kAdapt[nibble] * delta / 256);
      }
      data += char(nibbles[0] << 4 | nibbles[1]);
    }
  }
  std::string extra;
  PutLe16(extra, kPerBlock);
  PutLe16(extra, 7);
  for (const auto& pair : kCoefficients) {
    PutLe16(extra, pair[0]);
    PutLe16(extra, pair[1]);
  }
  return Wav(2, 1, rate, 4, kBlock, extra, data, kPerBlock);
}

// A Standard MIDI File inside a RIFF "RMID" container, behind a chunk that is not the data.
std::string Rmid(const std::string& midi) {
  std::string body = "RMIDINFO";
  PutLe32(body, 3);
  body += std::string("abc\0", 4);
  body += "data";
  PutLe32(body, uint32_t(midi.size()));
  body += midi;
  if (midi.size() % 2) body += '\0';
  std::string file = "RIFF";
  PutLe32(file, uint32_t(body.size()));
  return file + body;
}

std::string EraWav(const char* kind) {
  const std::string name = kind;
  std::string data;
  if (name == "pcm8") {
    for (int16_t s : Tone(11025)) data += char((s >> 8) + 128);
    return Wav(1, 1, 11025, 8, 1, "", data);
  }
  if (name == "pcm16stereo") {
    for (int16_t s : Tone(22050)) {
      PutLe16(data, s);
      PutLe16(data, -s);
    }
    return Wav(1, 2, 22050, 16, 4, "", data);
  }
  if (name == "alaw" || name == "mulaw") {
    for (int16_t s : Tone(8000)) data += name == "alaw" ? ALaw(s) : MuLaw(s);
    return Wav(name == "alaw" ? 6 : 7, 1, 8000, 8, 1, "", data);
  }
  if (name == "imaadpcm") return ImaAdpcmWav(22050);
  return MsAdpcmWav(22050);
}

// Collects what a player reports: the wakeup (from any thread) only signals, and the results are
// taken on the test's thread, as a front does.
class Front {
 public:
  explicit Front(NotifyingPlayer& player) : player_(player) {
    player_.SetWakeup([this] {
      std::lock_guard lock(mutex_);
      ++wakeups_;
      woken_.notify_all();
    });
  }
  ~Front() { player_.SetWakeup({}); }

  // Waits for the next wakeup (at most timeout), then takes everything queued.
  Results Wait(std::chrono::milliseconds timeout = 5000ms) {
    {
      std::unique_lock lock(mutex_);
      woken_.wait_for(lock, timeout, [this] { return wakeups_ > seen_; });
      seen_ = wakeups_;
    }
    return Take();
  }
  Results Take() {
    Results results;
    player_.DeliverNotifications([&](PlayResult r) { results.push_back(r); });
    return results;
  }
  int Wakeups() {
    std::lock_guard lock(mutex_);
    return wakeups_;
  }

 private:
  NotifyingPlayer& player_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakeups_ = 0;
  int seen_ = 0;
};

TEST(MidiLengthTest, TheFilesLengthFromItsTempoMapAndItsLongestTrack) {
  const std::string eot = Bytes({0xFF, 0x2F, 0x00});
  const std::string note_on = Bytes({0x90, 0x3C, 0x64}), note_off = Bytes({0x80, 0x3C, 0x40});
  const struct {
    const char* name;
    std::string file;
    std::optional<double> seconds;
  } cases[] = {
      {"one note at the default tempo", kOneNoteMidi, 0.5},
      // Two quarters at 120 beats a minute, two at 60; running status carries the note-offs.
      {"a tempo change and running status",
       Smf(0, 96,
           {Bytes({0x00, 0x90, 0x3C, 0x64, 0x81, 0x40, 0x3C, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                   0x00, 0x90, 0x3E, 0x64, 0x81, 0x40, 0x3E, 0x00, 0x00}) +
            eot}),
       3.0},
      // The tempo stands in the first track; the second plays four quarters at 60, then waits one.
      {"format 1, the longest track",
       Smf(1, 480,
           {Bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00}) + eot,
            Bytes({0x00}) + note_on + Bytes({0x8F, 0x00}) + note_off + Bytes({0x83, 0x60}) + eot}),
       5.0},
      // 25 frames a second, 40 ticks a frame: 1000 ticks a second, whatever the tempo.
      {"time code", Smf(0, 0xE728, {Bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x93, 0x44}) + eot}), 2.5},
      {"a SysEx and a program change",
       Smf(0, 96, {Bytes({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xC0, 0x30, 0x60}) + eot}), 0.5},
      {"no End of Track: the chunk's end", Smf(0, 96, {Bytes({0x00}) + note_on + Bytes({0x60}) + note_off}), 0.5},
      {"cut in an event", Smf(0, 96, {Bytes({0x00, 0x90, 0x3C})}), std::nullopt},
      {"a chunk longer than the file", Smf(0, 96, {eot}).substr(0, 24), std::nullopt},
      {"no MIDI file", "RIFF1234WAVE", std::nullopt},
      // More tempo changes than any song has: left to the synthesizer, not held in memory.
      {"a flood of tempo changes", Smf(0, 96, {[] {
                                             std::string track;
                                             for (int i = 0; i < 100001; ++i)
                                               track += Bytes({0x01, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
                                             return track;
                                           }() + Bytes({0x00}) + eot}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> seconds = MidiFileSeconds(c.file);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
    }
  }
  kabtest::TempDir media;
  ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {media.path().string()}).exit_code, 0);
  const std::optional<double> theme = MidiFileSeconds(kabtest::ReadFile(media / "theme.mid"));
  ASSERT_TRUE(theme.has_value());
  // The last note ends a sixteenth before its beat; the file ends a beat after it.
  EXPECT_NEAR(*theme, 19.7625, 1e-9);
}

// SDL's disk driver writes everything the device plays into a file, a few times faster than real
// time, silence included while nothing plays.
class SdlPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    unsetenv("KAB_SOUNDFONT");
    ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {media_.path().string()}).exit_code, 0);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    unsetenv("KAB_SOUNDFONT");
  }

  // The loudest stretch of the output, as the RMS of 1024-frame windows of the 16-bit signed
  // little-endian stereo samples the player asks the device for. Only after the player is gone:
  // SDL writes the file through a buffer.
  double LoudestRms() const {
    const std::string bytes = kabtest::ReadFile(output_);
    constexpr size_t kWindowBytes = 1024 * 2 * 2;
    double loudest = 0;
    for (size_t start = 0; start + kWindowBytes <= bytes.size(); start += kWindowBytes) {
      double sum = 0;
      for (size_t i = start; i < start + kWindowBytes; i += 2) {
        const auto sample = int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        sum += double(sample) * sample;
      }
      loudest = std::max(loudest, std::sqrt(sum / (kWindowBytes / 2)));
    }
    return loudest;
  }

  kabtest::TempDir media_;
  kabtest::TempDir scratch_;
  fs::path output_ = scratch_ / "device.raw";
};

TEST_F(SdlPlayerTest, WavAndMidiPlayToTheEndWithSoundAndOneSuccessfulNotification) {
  // Decided by content, not by name: the short MIDI file has no extension.
  kabtest::WriteFile(scratch_ / "NOTE", kOneNoteMidi);
  const struct {
    const char* name;
    fs::path file;
  } cases[] = {
      {"sample WAV", media_ / "chime.wav"},
      {"one-note MIDI", scratch_ / "NOTE"},
      {"sample MIDI", media_ / "theme.mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto player = SdlPlayer::Create();
      ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
      EXPECT_TRUE(player->MidiAvailable());
      Front front(*player);
      player->SetFileName(c.file);
      player->Open();
      player->SetNotify(true);
      player->Play();
      EXPECT_EQ(front.Wait(10s), Results{PlayResult::kSuccessful});
      // The end is reported once; the Close after it aborts nothing.
      player->Close();
      EXPECT_EQ(front.Take(), Results{});
    }
    EXPECT_GT(LoudestRms(), 300.0);
  }
}

// The WAV kinds the era's recorders wrote, and MIDI in its RIFF wrapping, each with a name that does
// not tell what it holds.
TEST_F(SdlPlayerTest, TheSoundFilesOfTheEraPlayWithSound) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"PCM 8-bit 11 kHz", EraWav("pcm8")},       {"PCM 16-bit stereo", EraWav("pcm16stereo")},
      {"A-law", EraWav("alaw")},                  {"mu-law", EraWav("mulaw")},
      {"MS ADPCM", EraWav("msadpcm")},            {"IMA ADPCM", EraWav("imaadpcm")},
      {"RMID", Rmid(kOneNoteMidi)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch_ / "SOUND";
    kabtest::WriteFile(file, c.bytes);
    {
      auto player = SdlPlayer::Create();
      ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
      Front front(*player);
      player->SetFileName(file);
      ASSERT_NO_THROW(player->Open());
      player->SetNotify(true);
      player->Play();
      EXPECT_EQ(front.Wait(10s), Results{PlayResult::kSuccessful});
      // Played to its end, it starts again from the beginning.
      player->SetNotify(true);
      player->Play();
      EXPECT_EQ(front.Wait(10s), Results{PlayResult::kSuccessful});
      player->Close();
      EXPECT_EQ(front.Take(), Results{});
    }
    EXPECT_GT(LoudestRms(), 300.0);
  }
}

TEST_F(SdlPlayerTest, CloseDuringAPlayGivesOneAbortedAndNothingLater) {
  auto player = SdlPlayer::Create();
  ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
  Front front(*player);
  player->SetFileName(media_ / "theme.mid");
  player->Open();
  player->SetNotify(true);
  player->Play();
  player->Close();
  EXPECT_EQ(front.Take(), Results{PlayResult::kAborted});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(front.Take(), Results{});

  // Without the request nothing at all is reported; the request holds for one play only.
  player->Open();
  player->SetNotify(true);
  player->SetNotify(false);
  player->Play();
  player->Close();
  player->Open();
  player->Play();
  player->Close();
  EXPECT_EQ(front.Take(), Results{});
}

TEST_F(SdlPlayerTest, PlayAfterTheEndStartsAgainFromTheBeginning) {
  auto player = SdlPlayer::Create();
  ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
  Front front(*player);
  player->SetFileName(media_ / "chime.wav");
  player->Open();
  const auto started = std::chrono::steady_clock::now();
  player->SetNotify(true);
  player->Play();
  ASSERT_EQ(front.Wait(), Results{PlayResult::kSuccessful});
  const auto first = std::chrono::steady_clock::now() - started;
  // The whole file again, not an instant end at its last position (one device callback). The bound
  // is loose because the first play may have waited for a busy machine.
  player->SetNotify(true);
  player->Play();
  const auto again = std::chrono::steady_clock::now();
  ASSERT_EQ(front.Wait(), Results{PlayResult::kSuccessful});
  EXPECT_GT(std::chrono::steady_clock::now() - again, first / 4);
  player->Close();
  EXPECT_EQ(front.Take(), Results{});
}

// A MIDI file's play ends when its data does: FluidSynth itself ends it only once its last voice is
// silent and two seconds more have passed, which put seconds of silence into every loop of the
// music. Seen in the device's output: a short note, silence to the file's end at 2 s, and the
// play started again at once when its end is reported.
TEST_F(SdlPlayerTest, AMidiPlayEndsWhenItsDataEnds) {
  // Slower than the fixture's: the restart's own delay on this thread is then small in the
  // device's time.
  setenv("SDL_DISKAUDIODELAY", "4", 1);
  constexpr double kFileSeconds = 2.0;
  const std::string midi =
      Smf(0, 96, {Bytes({0x00, 0xC0, 0x00, 0x00, 0x90, 0x48, 0x64, 0x0A, 0x80, 0x48, 0x40, 0x82, 0x76, 0xFF, 0x2F, 0x00})});
  ASSERT_EQ(MidiFileSeconds(midi), kFileSeconds);
  kabtest::WriteFile(scratch_ / "SHORT.MID", midi);
  {
    auto player = SdlPlayer::Create();
    ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
    Front front(*player);
    player->SetFileName(scratch_ / "SHORT.MID");
    player->Open();
    for (int play = 0; play < 2; ++play) {
      player->SetNotify(true);
      player->Play();
      ASSERT_EQ(front.Wait(20s), Results{PlayResult::kSuccessful}) << "waited for the end of play " << play + 1;
    }
    player->Close();
    EXPECT_EQ(front.Take(), Results{});
  }
  // Where the sound starts, and where it starts again after a silence.
  const std::string bytes = kabtest::ReadFile(output_);
  const auto loud = [&](size_t frame) { return kabtest::LoudFrame(bytes, frame); };
  constexpr double kRate = kabtest::kDiskAudioRate;
  const size_t frames = bytes.size() / 4;
  size_t first = 0;
  while (first < frames && !loud(first)) ++first;
  ASSERT_LT(first, frames) << "no sound at all";
  size_t again = 0, quiet = 0;
  for (size_t frame = first; frame < frames; ++frame) {
    if (!loud(frame)) {
      ++quiet;
      continue;
    }
    if (quiet > size_t(0.2 * kRate)) {
      again = frame;
      break;
    }
    quiet = 0;
  }
  ASSERT_NE(again, 0u) << "the music did not start again after a silence";
  const double gap = (double(again) - double(first)) / kRate - kFileSeconds;
  std::printf("the MIDI file's end to its restart: %.3f s\n", gap);
  // FluidSynth's own end comes more than two seconds after the data's.
  EXPECT_LT(gap, 0.5);
  EXPECT_GT(gap, -0.1);
}

TEST_F(SdlPlayerTest, OpenThrowsForMissingAndUndecodableFiles) {
  auto player = SdlPlayer::Create();
  ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
  kabtest::WriteFile(scratch_ / "garbage.wav", std::string(4000, '\x5A'));
  kabtest::WriteFile(scratch_ / "empty.mid", "");
  kabtest::WriteFile(scratch_ / "cut.mid", kOneNoteMidi.substr(0, 10));
  for (const fs::path& file : {scratch_ / "missing.wav", scratch_ / "garbage.wav", scratch_ / "empty.mid",
                               scratch_ / "cut.mid", scratch_.path()}) {
    SCOPED_TRACE(file);
    player->SetFileName(file);
    EXPECT_THROW(player->Open(), MediaDeviceError);
    EXPECT_THROW(player->Play(), MediaDeviceError);
    player->Close();
  }
  // The player is still good for the next file.
  player->SetFileName(media_ / "chime.wav");
  EXPECT_NO_THROW(player->Open());
  EXPECT_NO_THROW(player->Play());
}

TEST_F(SdlPlayerTest, MidiFailsToOpenWithoutItsSoundFont) {
  setenv("KAB_SOUNDFONT", (scratch_ / "none.sf2").c_str(), 1);
  auto player = SdlPlayer::Create();
  EXPECT_EQ(player->SoundFont(), (scratch_ / "none.sf2").string());
  player->SetFileName(media_ / "theme.mid");
  EXPECT_THROW(player->Open(), MediaDeviceError);
  player->SetFileName(media_ / "chime.wav");
  EXPECT_NO_THROW(player->Open());
}

TEST(SoundFontTest, TheSettingWinsElseAnInstalledSoundFont) {
  EXPECT_EQ(ChooseSoundFont("/somewhere/my.sf2"), "/somewhere/my.sf2");
  const std::string found = ChooseSoundFont("");
  EXPECT_EQ(ChooseSoundFont(nullptr), found);
  // The package the project installs.
  EXPECT_EQ(found, "/usr/share/sounds/sf2/TimGM6mb.sf2");
}

TEST(SdlPlayerWithoutDeviceTest, EveryOpenThrowsAndThePlayerStaysUsable) {
  kabtest::TempDir media;
  ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {media.path().string()}).exit_code, 0);
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    auto player = SdlPlayer::Create();
    EXPECT_TRUE(player->IsSilent());
    EXPECT_FALSE(player->DeviceError().empty());
    player->SetFileName(media / "chime.wav");
    for (int i = 0; i < 2; ++i) {
      EXPECT_THROW(player->Open(), MediaDeviceError);
      EXPECT_THROW(player->Play(), MediaDeviceError);
      player->Close();
    }
  }
  unsetenv("SDL_AUDIODRIVER");
}

// KAB makes its player with kLater, so the window does not wait for the device: the one attempt
// comes at OpenDevice or the first Open, and its failure is told once, whichever came first.
TEST(SdlPlayerWithoutDeviceTest, ALaterOpeningTriesOnceAtTheFirstOpenAndTellsItsFailureOnce) {
  kabtest::TempDir media;
  ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {media.path().string()}).exit_code, 0);
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  for (const bool first_open : {false, true}) {
    SCOPED_TRACE(first_open ? "the first Open" : "OpenDevice");
    auto player = SdlPlayer::Create(SdlPlayer::DeviceOpening::kLater);
    std::vector<std::string> told;
    player->OnDeviceFailure([&](const std::string& error) { told.push_back(error); });
    EXPECT_TRUE(player->IsSilent());
    EXPECT_EQ(player->DeviceError(), "");
    player->SetFileName(media / "chime.wav");
    if (first_open) {
      EXPECT_THROW(player->Open(), MediaDeviceError);
    } else {
      EXPECT_FALSE(player->OpenDevice());
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], player->DeviceError());
    EXPECT_EQ(told[0].rfind("cannot ", 0), 0u) << told[0];
    EXPECT_FALSE(player->OpenDevice());
    EXPECT_THROW(player->Open(), MediaDeviceError);
    EXPECT_EQ(told.size(), 1u);
  }
  unsetenv("SDL_AUDIODRIVER");
}

// KAB's player: the SDL player from the module built beside the programs, loaded at the first need
// of it; the wakeup given before the load reaches the loaded player.
TEST_F(SdlPlayerTest, TheModulePlaysOnceLoadedAtTheFirstOpen) {
  ModulePlayer player({scratch_ / "missing" / kSoundModuleFile, kabtest::Program(kSoundModuleFile)});
  std::vector<std::string> told;
  player.OnDeviceFailure([&](const std::string& error) { told.push_back(error); });
  Front front(player);
  EXPECT_TRUE(player.IsSilent());
  player.SetFileName(media_ / "chime.wav");
  player.Open();
  EXPECT_FALSE(player.IsSilent());
  player.SetNotify(true);
  player.Play();
  EXPECT_EQ(front.Wait(10s), Results{PlayResult::kSuccessful});
  player.Close();
  EXPECT_EQ(told, std::vector<std::string>{});
}

// No module: a player without a device, as the SDL player is when none opens, whose reason is told
// once. A relative name is never tried, whatever the working directory holds.
TEST(ModulePlayerWithoutModuleTest, EveryOpenThrowsAndTheReasonIsToldOnce) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "chime.wav", "RIFF");
  fs::copy_file(kabtest::Program(kSoundModuleFile), dir / kSoundModuleFile);
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  for (const bool first_open : {false, true}) {
    SCOPED_TRACE(first_open ? "the first Open" : "OpenDevice");
    ModulePlayer player({dir / "none" / kSoundModuleFile, fs::path(kSoundModuleFile)});
    std::vector<std::string> told;
    player.OnDeviceFailure([&](const std::string& error) { told.push_back(error); });
    player.SetFileName(dir / "chime.wav");
    if (first_open) {
      EXPECT_THROW(player.Open(), MediaDeviceError);
    } else {
      EXPECT_FALSE(player.OpenDevice());
    }
    EXPECT_TRUE(player.IsSilent());
    EXPECT_THROW(player.Play(), MediaDeviceError);
    EXPECT_THROW(player.Open(), MediaDeviceError);
    player.Close();
    EXPECT_FALSE(player.DeliverNotifications([](PlayResult) {}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], player.LoadError());
    EXPECT_EQ(told[0].rfind("cannot load the sound module: ", 0), 0u) << told[0];
  }
  fs::current_path(was);
}

TEST(SilentPlayerTest, PlaysUntilEndPlayOrCloseAndReportsLikeTheRealOne) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "theme.mid", "anything at all");
  SilentPlayer player;
  EXPECT_TRUE(player.IsSilent());
  Front front(player);

  player.SetFileName(dir / "theme.mid");
  EXPECT_THROW(player.Play(), MediaDeviceError);  // nothing open yet
  player.Open();
  player.SetNotify(true);
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(front.Take(), Results{});
  player.EndPlay();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(front.Wakeups(), 1);
  EXPECT_EQ(front.Take(), Results{PlayResult::kSuccessful});
  player.EndPlay();  // nothing plays: nothing more
  EXPECT_EQ(front.Take(), Results{});

  // After the end Play starts again; a Close then aborts it.
  player.SetNotify(true);
  player.Play();
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(front.Take(), Results{PlayResult::kAborted});

  // Without the request (it holds for one play only) neither end is reported.
  player.Open();
  player.SetNotify(true);
  player.SetNotify(false);
  player.Play();
  player.EndPlay();
  player.Play();
  player.Close();
  EXPECT_EQ(front.Take(), Results{});

  // Opening again while a play runs closes it first, with its abort.
  player.Open();
  player.SetNotify(true);
  player.Play();
  player.Open();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(front.Take(), Results{PlayResult::kAborted});
  EXPECT_EQ(front.Wakeups(), 3);
}

TEST(SilentPlayerTest, OpenThrowsWithoutAReadableFile) {
  kabtest::TempDir dir;
  SilentPlayer player;
  for (const fs::path& file : {dir / "missing.wav", dir.path()}) {
    SCOPED_TRACE(file);
    player.SetFileName(file);
    EXPECT_THROW(player.Open(), MediaDeviceError);
    EXPECT_FALSE(player.IsOpen());
  }
  kabtest::WriteFile(dir / "empty.wav", "");
  player.SetFileName(dir / "empty.wav");
  EXPECT_NO_THROW(player.Open());
}

}  // namespace
}  // namespace kab::reader
