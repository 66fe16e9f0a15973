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

#include "test_support.h"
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
