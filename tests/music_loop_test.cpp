// Background music looping for real: the reader over the front kit, SDL2_mixer's player and SDL's
// disk driver, whose output file holds what the device played. Between the end of a MIDI file's
// data and its next play stands the reader's pause of 0.6 s and nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fronts/kit/front_kit.h"
#include "sound/midi_length.h"
#include "sound/sdl_player.h"
#include "disk_audio.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

namespace kit = kab::reader::kit;
using namespace std::chrono_literals;

// Answers every box with Ok.
class OkBox : public kv::AboutBox {
 public:
  void SetCaption(BytesView) override {}
  void SetComment(BytesView) override {}
  void SetEditVisible(bool) override {}
  void SetEditText(BytesView) override {}
  Bytes EditText() const override { return {}; }
  void SetRadioVisible(bool) override {}
  void SetRadioItem(int) override {}
  int RadioItem() const override { return 1; }
  void SetEraseVisible(bool) override {}
  void SetClientHeight(int) override {}
  void FocusOk() override {}
  void FocusEdit() override {}
  bool ShowModal() override { return true; }
};

// A front's event loop in brief: the system's clock, and the player's wakeup handed on to the kit
// from the messages of the pause, as kabplay does.
class RealTimeHost : public kit::FrontHost {
 public:
  std::unique_ptr<kv::AboutBox> CreateAboutBox() override { return std::make_unique<OkBox>(); }
  std::optional<fs::path> ChooseNovel() override { return novel; }
  void ShowError(BytesView text) override { ADD_FAILURE() << std::string(text); }
  void ProcessMessages() override {
    if (woken.exchange(false)) {
      kit->PlayEnded();
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  int ScreenWidth() const override { return 640; }
  int ScreenHeight() const override { return 480; }

  kit::FrontKit* kit = nullptr;
  std::optional<fs::path> novel;
  std::atomic<bool> woken{false};
};

// Two seconds: a short note, then silence to the End of Track.
const std::string kShortMidi = std::string(
    "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
    "MTrk\x00\x00\x00\x10"
    "\x00\xC0\x00"
    "\x00\x90\x48\x64"
    "\x0A\x80\x48\x40"
    "\x82\x76\xFF\x2F\x00",
    14 + 8 + 16);

TEST(MusicLoopTest, TheGapBetweenTheEndOfTheMusicAndItsNextPlayIsThePause) {
  constexpr double kFileSeconds = 2.0, kPauseSeconds = 0.6;
  ASSERT_EQ(kab::reader::MidiFileSeconds(kShortMidi), kFileSeconds);
  TempDir scratch;
  const fs::path output = scratch / "device.raw";
  // The disk driver in real time (its default delay), as the pause is.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");
  unsetenv("KAB_SOUNDFONT");
  auto novel = CompileNovel({"#P1", ">BGM=loop.mid", "一", "?END", "P1"});
  WriteFile(novel->Path("loop.mid"), kShortMidi);
  {
    auto player = kab::reader::SdlPlayer::Create();
    ASSERT_FALSE(player->IsSilent()) << player->DeviceError();
    FakeHost widgets;
    RealTimeHost host;
    kit::FrontKit front(host, {widgets, widgets, widgets, widgets, widgets}, *player, widgets.storage);
    host.kit = &front;
    host.novel = novel->kab;
    player->SetWakeup([&host] { host.woken = true; });
    TempDir program_dir;
    front.RunHandler([&] { front.reader().FormCreate(program_dir.path(), std::nullopt); });
    front.RunHandler([&] { front.reader().Project1Click(); });
    ASSERT_EQ(widgets.MemoText(), Sjis("一\n"));
    // Two ends of the music, each followed by the pause and the next play, and the end of the third.
    for (int loop = 0; loop < 3; ++loop) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!host.woken && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(host.woken.exchange(false)) << "waited 20 s for the end of play " << loop + 1;
      if (loop < 2) front.PlayEnded();
    }
    player->SetWakeup({});
    front.Finish();
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  // The sound's starts: the first, and each one after a silence.
  const std::string bytes = ReadFile(output);
  const auto loud = [&](size_t frame) { return kabtest::LoudFrame(bytes, frame); };
  constexpr double kRate = kabtest::kDiskAudioRate;
  std::vector<size_t> starts;
  size_t quiet = size_t(kRate);
  for (size_t frame = 0; frame < bytes.size() / 4; ++frame) {
    if (!loud(frame)) {
      ++quiet;
      continue;
    }
    if (quiet > size_t(0.2 * kRate)) starts.push_back(frame);
    quiet = 0;
  }
  ASSERT_EQ(starts.size(), 3u) << "the first play and two more";
  for (size_t k = 1; k < starts.size(); ++k) {
    const double gap = double(starts[k] - starts[k - 1]) / kRate - kFileSeconds;
    std::printf("loop %zu: the music's end to its next play: %.3f s\n", k, gap);
    // The pause, which the disk driver's clock may run a little behind; FluidSynth's own end of a
    // MIDI play comes two seconds and more after the file's.
    EXPECT_GT(gap, kPauseSeconds - 0.15);
    EXPECT_LT(gap, kPauseSeconds + 0.9);
  }
}

}  // namespace
}  // namespace kabtest
