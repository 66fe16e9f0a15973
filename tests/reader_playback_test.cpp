// The reader's playback part on the fake host: which sound record decides and plays, what goes on
// into the next page, the pictures, the switches and the end of a play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reader/playback.h"
#include "test_support.h"
#include "tests/support/fake_host.h"

namespace kabtest {
namespace {

using Log = std::vector<std::string>;

// The player's calls since the last look.
Log TakeLog(FakeHost& kit) {
  Log log = kit.player_log;
  kit.player_log.clear();
  return log;
}

// Playback on a fake host, its records' files looked up in dir.
struct OnPlayback {
  explicit OnPlayback(const fs::path& dir) : novel_directory(dir.string() + "/") {}
  // A name as a record gives it with "%P%" expanded.
  Bytes Named(const std::string& file) const { return novel_directory + file; }

  FakeHost kit;
  Bytes novel_directory;
  kv::Playback playback{kit.host(), novel_directory};
};

// Pages as the reader turns them: each begins, plays what it names, and shows its buttons; a press
// or a going back comes between them.
TEST(ReaderPlayback, WhatGoesOnIntoTheNextPage) {
  TempDir dir;
  for (const char* name : {"theme.mid", "other.mid", "chime.wav"}) WriteFile(dir / name, "x");
  struct Record {
    bool music;
    std::string file;
  };
  struct Page {
    std::vector<Record> records;
    Log log;  // the player's calls from the press before it to its buttons
    bool playing;
  };
  struct Case {
    const char* name;
    std::vector<Page> pages;
  };
  const std::vector<Case> cases = {
      {"a sound effect stops at a page without a sound",
       {{{{false, "chime.wav"}}, {"file chime.wav", "open", "play"}, true}, {{}, {"close"}, false}}},
      {"a sound effect stops at the press, whatever the next page names",
       {{{{false, "chime.wav"}}, {"file chime.wav", "open", "play"}, true},
        {{{false, "chime.wav"}}, {"close", "file chime.wav", "open", "play"}, true}}},
      {"music goes on when named again",
       {{{{true, "theme.mid"}}, {"file theme.mid", "open", "play"}, true},
        {{{true, "theme.mid"}}, {}, true},
        {{{true, "theme.mid"}}, {}, true}}},
      {"music stops at a page without it",
       {{{{true, "theme.mid"}}, {"file theme.mid", "open", "play"}, true}, {{}, {"close"}, false}}},
      {"other music starts over it",
       {{{{true, "theme.mid"}}, {"file theme.mid", "open", "play"}, true},
        {{{true, "other.mid"}}, {"close", "file other.mid", "open", "play"}, true}}},
      {"a missing file changes nothing: the music goes on",
       {{{{true, "theme.mid"}}, {"file theme.mid", "open", "play"}, true},
        {{{true, "theme.mid"}, {false, "missing.wav"}}, {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnPlayback on(dir.path());
    for (size_t n = 0; n < c.pages.size(); ++n) {
      SCOPED_TRACE("page " + std::to_string(n + 1));
      if (n > 0) on.playback.Turning();
      on.playback.PageBegins();
      for (const Record& record : c.pages[n].records)
        EXPECT_FALSE(on.playback.Play(record.music, on.Named(record.file)));
      on.playback.PageShown();
      EXPECT_EQ(TakeLog(on.kit), c.pages[n].log);
      EXPECT_EQ(on.playback.state().sound_playing, c.pages[n].playing);
    }
  }
}

TEST(ReaderPlayback, TheDecidingRecordsAreTheLastWhoseFilesAreThere) {
  TempDir dir;
  for (const char* name : {"theme.mid", "chime.wav", "a.bmp", "b.bmp"}) WriteFile(dir / name, "x");
  OnPlayback on(dir.path());
  using kab::engine::Effect;
  using kab::engine::EffectKind;
  auto effect = [&](EffectKind kind, const std::string& file) {
    Effect e;
    e.kind = kind;
    e.text = on.Named(file);
    return e;
  };
  const std::vector<Effect> effects = {
      effect(EffectKind::kMusic, "theme.mid"), effect(EffectKind::kPicture, "a.bmp"),
      effect(EffectKind::kSound, "chime.wav"), effect(EffectKind::kPicture, "b.bmp"),
      effect(EffectKind::kSound, "missing.wav"), effect(EffectKind::kPicture, "missing.bmp"),
      effect(EffectKind::kLine, "text")};
  EXPECT_EQ(on.playback.DecidingSound(effects), 2u);
  EXPECT_EQ(on.playback.DecidingPicture(effects), 3u);
  // With WAV1 unticked the music decides.
  on.playback.SetSwitches({true, false, true});
  EXPECT_EQ(on.playback.DecidingSound(effects), 0u);
  EXPECT_EQ(on.playback.DecidingSound({}), std::nullopt);
  EXPECT_EQ(on.playback.DecidingPicture({}), std::nullopt);
}

TEST(ReaderPlayback, APictureIsHiddenAtTheNextPageStart) {
  TempDir dir;
  WriteFile(dir / "a.bmp", "x");
  OnPlayback on(dir.path());
  on.kit.pictures["a.bmp"] = {100, 50};
  on.playback.ShowPicture(on.Named("missing.bmp"));
  EXPECT_FALSE(on.kit.graphic_shown);
  EXPECT_EQ(on.playback.state().shown_picture, "");
  on.playback.ShowPicture(on.Named("a.bmp"));
  EXPECT_TRUE(on.kit.graphic_shown);
  EXPECT_EQ(on.playback.state().shown_picture, on.Named("a.bmp"));
  on.playback.PageBegins();
  EXPECT_FALSE(on.kit.graphic_shown);
  EXPECT_EQ(on.playback.state().shown_picture, "");
}

TEST(ReaderPlayback, TheEndOfAPlay) {
  TempDir dir;
  WriteFile(dir / "theme.mid", "x");
  WriteFile(dir / "chime.wav", "x");
  struct Case {
    const char* name;
    bool music;
    bool stop_first;
    kv::PlayResult result;
    bool effect_ended, music_ended;
  };
  const std::vector<Case> cases = {
      {"an effect that played to its end", false, false, kv::PlayResult::kSuccessful, true, false},
      {"an effect that failed", false, false, kv::PlayResult::kFailure, true, false},
      {"an effect's earlier play aborted", false, false, kv::PlayResult::kAborted, false, false},
      {"music that played to its end", true, false, kv::PlayResult::kSuccessful, false, true},
      {"music aborted", true, false, kv::PlayResult::kAborted, false, false},
      {"music that failed", true, false, kv::PlayResult::kFailure, false, false},
      {"music stopped before its end came", true, true, kv::PlayResult::kSuccessful, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnPlayback on(dir.path());
    on.playback.Play(c.music, on.Named(c.music ? "theme.mid" : "chime.wav"));
    if (c.stop_first) on.playback.Stop();
    EXPECT_EQ(on.playback.EffectEnded(c.result), c.effect_ended);
    EXPECT_EQ(on.playback.MusicEnded(c.result), c.music_ended);
  }
}

TEST(ReaderPlayback, ASwitchTurnedOffStopsWhatPlaysAndNoMusicGoesOn) {
  TempDir dir;
  WriteFile(dir / "theme.mid", "x");
  OnPlayback on(dir.path());
  on.playback.Play(true, on.Named("theme.mid"));
  EXPECT_FALSE(on.playback.Flip(kv::SoundSwitch::kWAV1));
  EXPECT_FALSE(on.playback.switches().wav);
  on.playback.SwitchedOff();
  EXPECT_FALSE(on.playback.state().sound_playing);
  EXPECT_FALSE(on.playback.state().sound_is_bgm);
  EXPECT_EQ(TakeLog(on.kit), (Log{"file theme.mid", "open", "play", "close"}));
  EXPECT_TRUE(on.playback.Flip(kv::SoundSwitch::kWAV1));
}

TEST(ReaderPlayback, TheExtensionChoosesTheSwitch) {
  TempDir dir;
  for (const char* name : {"theme.mid", "chime.wav", "song.midi", "voice.ogg", "noext"}) WriteFile(dir / name, "x");
  fs::create_directory(dir / "snd.wav");
  WriteFile(dir / "snd.wav" / "tone", "x");
  struct Case {
    const char* name;
    std::string file;
    bool mid, wav, other;
    bool plays;
  };
  const std::vector<Case> cases = {
      {".mid under MID1", "theme.mid", true, false, false, true},
      {".mid with MID1 unticked", "theme.mid", false, true, true, false},
      {"the extension in any letter case", "Theme.Mid", true, false, false, true},
      {".wav under WAV1", "chime.wav", false, true, false, true},
      {".wav with WAV1 unticked", "chime.wav", true, false, true, false},
      {".midi is no .mid", "song.midi", true, false, false, false},
      {".midi under OTHER1", "song.midi", false, false, true, true},
      {"another extension under OTHER1", "voice.ogg", false, false, true, true},
      {"another extension with OTHER1 unticked", "voice.ogg", true, true, false, false},
      {"no extension under OTHER1", "noext", false, false, true, true},
      {"no extension with OTHER1 unticked", "noext", true, true, false, false},
      {"a .wav directory's file is no .wav", "snd.wav\\tone", false, true, false, false},
      {"a .wav directory's file goes under OTHER1", "snd.wav\\tone", false, false, true, true},
      {"a missing file under every switch", "missing.wav", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnPlayback on(dir.path());
    on.playback.SetSwitches({c.mid, c.wav, c.other});
    EXPECT_FALSE(on.playback.Play(false, on.Named(c.file)));
    Log log = TakeLog(on.kit);
    EXPECT_EQ(std::count(log.begin(), log.end(), "open"), c.plays ? 1 : 0);
    EXPECT_EQ(on.playback.state().sound_playing, c.plays);
  }
}

}  // namespace
}  // namespace kabtest
