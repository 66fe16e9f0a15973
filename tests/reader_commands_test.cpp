// The reader's command records on the fake host: colours, sound effects and background music
// across pages, the sound switches, the music pause, pictures, no handler inside a page or the
// pause, and programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/sha256.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

using Log = std::vector<std::string>;

constexpr kv::Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// The player's calls since the last look.
Log TakeLog(FakeHost& kit) {
  Log log = kit.player_log;
  kit.player_log.clear();
  return log;
}

void WriteMedia(const CompiledNovel& novel) {
  WriteFile(novel.Path("theme.mid"), "MThd");
  WriteFile(novel.Path("chime.wav"), "RIFF");
}

// A core with no novel open, whose records name files in dir.
void RunCommand(Reader& reader, const fs::path& dir, const std::string& record) {
  Probe::MutableState(reader).novel_directory = dir.string() + "/";
  Probe::ExecuteCommand(reader, Sjis(record));
}

// ----- Colours -----

TEST(ReaderCommands, ColourOfCode) {
  const std::vector<std::pair<int, kv::Rgb>> cases = {
      {0, {0, 0, 0}},        {1, {0, 0, 255}},     {2, {255, 0, 0}},     {3, {255, 0, 255}},
      {4, {0, 255, 0}},      {5, {0, 255, 255}},   {6, {255, 255, 0}},   {7, {255, 255, 255}},
      {8, {128, 128, 128}},  {9, {0, 0, 128}},     {10, {128, 0, 0}},    {11, {128, 0, 128}},
      {12, {0, 128, 0}},     {13, {0, 128, 128}},  {14, {128, 128, 0}},  {15, {192, 192, 192}},
      {16, {0, 0, 0}},       {17, {0, 0, 0}},      {-1, {0, 0, 0}},
  };
  for (const auto& [code, rgb] : cases) EXPECT_EQ(kv::ColourOfCode(code), rgb) << code;
}

TEST(ReaderCommands, ColourRecordsReadTheTwoBytesAfterTheEqualsSign) {
  struct Case {
    std::string record;
    bool background;
    kv::Rgb colour;
    int code;
  };
  const std::vector<Case> cases = {
      {">COL=7", true, kWhite, 7},
      {">COL=07", true, kWhite, 7},
      {">COL=16", true, kWhite, 16},
      {">COL=0", true, kBlack, 0},
      {">COL=007", true, kBlack, 0},
      {">COL= 9", true, {0, 0, 128}, 9},
      {">COL=15", true, {192, 192, 192}, 15},
      {">FCL=16", false, kBlack, 16},
      {">FCL=7", false, kWhite, 7},
      {">FCL=0", false, kBlack, 0},
      {">FCL=12", false, {0, 128, 0}, 12},
      {">FCL=015", false, {0, 0, 255}, 1},
  };
  TempDir dir;
  Reader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const kv::Rgb unset{1, 2, 3};
    reader.kit.background = reader.kit.text_colour = unset;
    int repaints = reader.kit.repaints;
    RunCommand(reader, dir.path(), c.record);
    const kv::NovelState& state = reader.story_state();
    EXPECT_EQ(c.background ? reader.kit.background : reader.kit.text_colour, c.colour);
    EXPECT_EQ(c.background ? reader.kit.text_colour : reader.kit.background, unset);
    EXPECT_EQ(c.background ? state.background : state.text_colour, c.code);
    EXPECT_GT(reader.kit.repaints, repaints);
  }
}

// ----- Sound across pages -----

TEST(ReaderCommands, MusicAndSoundBookkeepingAcrossPages) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2",  //
                             "#P2", ">BGM=theme.mid", "二", "?END", "P3",  //
                             "#P3", "三", "?END", "P4",                    //
                             "#P4", ">BGM=theme.mid", "四", "?END", "P5",  //
                             "#P5", ">BGM=THEME.MID", "五", "?END", "P6",  //
                             "#P6", ">WAV=chime.wav", "六", "?END", "P7",  //
                             "#P7", "七", "?END", "P1"});
  WriteMedia(*novel);
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  const Log start = {"file theme.mid", "open", "play"};
  EXPECT_EQ(TakeLog(reader.kit), start);
  EXPECT_TRUE(reader.playback().sound_playing);
  EXPECT_EQ(reader.playback().current_sound, novel->dir.path().string() + "/theme.mid");

  struct Step {
    std::string page;
    Log log;
    bool playing;
  };
  const std::vector<Step> steps = {
      {"二", {}, true},                                           // the same music goes on
      {"三", {"close"}, false},                                   // a page without sound stops it
      {"四", start, true},                                        // and the next record starts it
      {"五", {"close", "file theme.mid", "open", "play"}, true},  // another letter case restarts
      {"六", {"close", "file chime.wav", "open", "play"}, true},  // an effect stops the music
      {"七", {"close"}, false},                                   // the press stops the effect
      {"一", start, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.page);
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.MemoText(), Sjis(s.page + "\n"));
    EXPECT_EQ(TakeLog(reader.kit), s.log);
    EXPECT_EQ(reader.playback().sound_playing, s.playing);
  }
}

TEST(ReaderCommands, OnlyThePagesLastPlayableSoundRecordIsOpened) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    bool mid_switch;
    Log log;
    bool bgm;
  };
  const Log chime = {"file chime.wav", "open", "play"};
  const Log theme = {"file theme.mid", "open", "play"};
  const std::vector<Case> cases = {
      {"music then an effect", {">BGM=theme.mid", ">WAV=chime.wav"}, true, chime, false},
      {"an effect then music", {">WAV=chime.wav", ">BGM=theme.mid"}, true, theme, true},
      {"a missing file after it changes nothing", {">WAV=chime.wav", ">BGM=missing.mid"}, true, chime, false},
      {"a switched-off one after it changes nothing", {">WAV=chime.wav", ">BGM=theme.mid"}, false, chime, false},
      {"only missing files", {">WAV=gone.wav", ">BGM=missing.mid"}, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> source = {"#P1"};
    source.insert(source.end(), c.records.begin(), c.records.end());
    source.insert(source.end(), {"一", "?END", "P2", "#P2", "二", "?END", "P1"});
    auto novel = CompileNovel(source);
    WriteMedia(*novel);
    Reader reader;
    reader.SetSoundSwitches(c.mid_switch, true, true);
    reader.Open(novel->kab);
    EXPECT_EQ(TakeLog(reader.kit), c.log);
    EXPECT_EQ(reader.playback().sound_is_bgm, c.bgm);
    reader.Button1Click(1);
    EXPECT_EQ(TakeLog(reader.kit), c.log.empty() ? Log{} : Log{"close"});
  }
}

// The work of a page of many sound records is one open, whatever their number.
TEST(ReaderCommands, APageOfAThousandSoundRecordsOpensOneFile) {
  std::vector<std::string> source = {"#P1"};
  for (int i = 0; i < 1000; ++i) source.push_back(i % 2 ? ">WAV=chime.wav" : ">BGM=theme.mid");
  source.insert(source.end(), {"一", "?END", "P1"});
  auto novel = CompileNovel(source);
  WriteMedia(*novel);
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(TakeLog(reader.kit), (Log{"file chime.wav", "open", "play"}));
}

TEST(ReaderCommands, APressStopsASoundEffectButNotTheMusic) {
  struct Case {
    std::string record;
    Log log;
  };
  for (const Case& c : {Case{">WAV=chime.wav", {"close"}}, Case{">BGM=theme.mid", {}}}) {
    SCOPED_TRACE(c.record);
    auto novel = CompileNovel({"#S", c.record, "音", "?000", "甲", "NOPE", "?000", "乙", "S", "?END"});
    WriteMedia(*novel);
    Reader reader;
    reader.Open(novel->kab);
    TakeLog(reader.kit);
    // The target is missing, so no page follows: what happens is the press's own doing.
    reader.Button1Click(2);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("音\n \n A: 甲\n B: 乙\nKAB File address error.\n"));
    EXPECT_EQ(TakeLog(reader.kit), c.log);
    EXPECT_EQ(reader.kit.playing, c.log.empty());
  }
}

TEST(ReaderCommands, SoundSwitches) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2", "#P2", ">BGM=theme.mid", "二", "?END", "P1"});
  WriteMedia(*novel);
  {
    SCOPED_TRACE("unticked then ticked again");
    Reader reader;
    reader.Open(novel->kab);
    TakeLog(reader.kit);
    reader.SoundClick(kv::SoundSwitch::kMID1);
    EXPECT_FALSE(reader.kit.menu_checked[kv::MenuItem::kMID1]);
    EXPECT_EQ(TakeLog(reader.kit), Log{"close"});
    reader.SoundClick(kv::SoundSwitch::kMID1);
    EXPECT_TRUE(reader.kit.menu_checked[kv::MenuItem::kMID1]);
    EXPECT_EQ(TakeLog(reader.kit), Log{});
    // The next page names the previous page's music: it counts as going on, so all stays silent.
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("二\n"));
    EXPECT_EQ(TakeLog(reader.kit), Log{});
    EXPECT_FALSE(reader.kit.playing);
  }
  {
    SCOPED_TRACE("another switch stops whatever plays");
    Reader reader;
    reader.Open(novel->kab);
    TakeLog(reader.kit);
    reader.SoundClick(kv::SoundSwitch::kWAV1);
    EXPECT_EQ(TakeLog(reader.kit), Log{"close"});
    EXPECT_FALSE(reader.playback().sound_playing);
    EXPECT_FALSE(reader.playback().sound_is_bgm);
  }
  {
    SCOPED_TRACE("MID1 unticked");
    Reader reader;
    reader.SetSoundSwitches(false, true, true);
    reader.Open(novel->kab);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("一\n"));
    EXPECT_EQ(TakeLog(reader.kit), Log{});
    EXPECT_TRUE(reader.playback().current_sound.empty());
  }
}

TEST(ReaderCommands, AMediaDeviceErrorClearsTheSoundAndThePageGoesOn) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2",  //
                             "#P2", ">WAV=chime.wav", "二", "?END", "P3",  //
                             "#P3", ">BGM=theme.mid", "三", "?END", "P3"});
  WriteMedia(*novel);
  Reader reader;
  reader.kit.failing_sounds = {"chime.wav"};
  reader.Open(novel->kab);
  TakeLog(reader.kit);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("二\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(TakeLog(reader.kit), (Log{"close", "file chime.wav", "open", "close"}));
  EXPECT_FALSE(reader.playback().sound_playing);
  EXPECT_FALSE(reader.playback().sound_is_bgm);

  // Failing music is not taken as going on: the same record on the next page tries again.
  reader.kit.failing_sounds = {"theme.mid"};
  reader.Button1Click(1);
  EXPECT_EQ(TakeLog(reader.kit), (Log{"file theme.mid", "open", "close"}));
  EXPECT_FALSE(reader.playback().sound_is_bgm);
  reader.kit.failing_sounds.clear();
  reader.Button1Click(1);
  EXPECT_EQ(TakeLog(reader.kit), (Log{"file theme.mid", "open", "play"}));
  EXPECT_TRUE(reader.playback().sound_playing);
}

// A sound file above the media size limit (a sparse file) is passed over as a failing device is:
// it stops what played, the page shows, and it is told of once however many pages name it, in the
// status words until the page after it turns.
TEST(ReaderCommands, ASoundFileTooLargeIsPassedOverWithANotice) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2",  //
                             "#P2", ">BGM=huge.mid", "二", "?END", "P3",   //
                             "#P3", ">BGM=huge.mid", "三", "?END", "P4",   //
                             "#P4", ">WAV=huge.wav", "四", "?END", "P5",   //
                             "#P5", "五", "?END", "P1"});
  WriteMedia(*novel);
  for (const char* huge : {"huge.mid", "huge.wav"}) {
    WriteFile(novel->Path(huge), "");
    fs::resize_file(novel->Path(huge), kab::kMaxMediaFileSize + 1);
  }
  Reader reader;
  reader.Open(novel->kab);
  TakeLog(reader.kit);
  const Bytes too_large = Sjis("音声ファイルが大きすぎます");
  struct Step {
    std::string page;
    Log log;
    std::vector<std::string> told;  // the notices so far, by file name
    Bytes status;
  };
  const std::vector<Step> steps = {
      {"二", {"close", "close"}, {"huge.mid"}, too_large},  // the music before it stops
      {"三", {"close"}, {"huge.mid"}, ""},                  // told once
      {"四", {"close"}, {"huge.mid", "huge.wav"}, too_large},
      {"五", {}, {"huge.mid", "huge.wav"}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.page);
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_EQ(reader.kit.MemoText(), Sjis(s.page + "\n"));
    EXPECT_EQ(reader.kit.Buttons(), "1=Next");
    EXPECT_EQ(TakeLog(reader.kit), s.log);
    EXPECT_FALSE(reader.playback().sound_playing);
    std::vector<std::string> told;
    for (const kv::Notice& notice : reader.kit.notices) {
      EXPECT_EQ(notice.kind, kv::NoticeKind::kSoundTooLarge);
      EXPECT_EQ(notice.file.parent_path(), novel->dir.path());
      told.push_back(notice.file.filename().string());
    }
    EXPECT_EQ(told, s.told);
    EXPECT_EQ(reader.view().status, s.status);
  }
}

// ----- The music pause -----

TEST(ReaderCommands, EndedMusicPlaysAgainAfterAPauseWithoutButtons) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2", "#P2", "二", "?END", "P1"});
  WriteMedia(*novel);
  Reader reader;
  reader.Open(novel->kab);
  TakeLog(reader.kit);
  reader.kit.player_notify = false;
  const uint32_t before = reader.kit.tick;
  std::vector<std::vector<bool>> busy_seen;
  reader.kit.during_messages = [&] {
    busy_seen.push_back(reader.kit.busy_log);
    // The menu is detached: no temporary save is made, nor does a second pause begin.
    reader.Temp1Click();
    reader.Player1Notify(kv::PlayResult::kSuccessful);
  };
  reader.Player1Notify(kv::PlayResult::kSuccessful);
  reader.kit.during_messages = nullptr;
  EXPECT_GE(reader.kit.tick - before, 600u);
  ASSERT_FALSE(busy_seen.empty());
  for (const auto& seen : busy_seen) EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_EQ(reader.kit.busy_log, (std::vector<bool>{true, false}));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("一\n"));
  EXPECT_EQ(TakeLog(reader.kit), Log{"play"});
  EXPECT_TRUE(reader.kit.player_notify);
  EXPECT_FALSE(fs::exists(novel->Path("novel.KA$")));
}

TEST(ReaderCommands, NoReplayForAnEffectAnAbortedPlayOrStoppedMusic) {
  struct Case {
    const char* name;
    std::string record;
    kv::PlayResult result;
  };
  // Music stopped before its end came: playback's MusicEnded (reader_playback_test.cpp).
  const std::vector<Case> cases = {
      {"an effect that played to its end", ">WAV=%P%chime.wav", kv::PlayResult::kSuccessful},
      {"music aborted", ">BGM=%P%theme.mid", kv::PlayResult::kAborted},
      {"music that failed", ">BGM=%P%theme.mid", kv::PlayResult::kFailure},
  };
  TempDir dir;
  WriteFile(dir / "theme.mid", "MThd");
  WriteFile(dir / "chime.wav", "RIFF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader;
    RunCommand(reader, dir.path(), c.record);
    TakeLog(reader.kit);
    reader.Player1Notify(c.result);
    EXPECT_EQ(TakeLog(reader.kit), Log{});
    EXPECT_EQ(reader.kit.busy_log, std::vector<bool>{});
    EXPECT_EQ(reader.kit.processed, 0);
  }
}

// A press, a going back or an opening that comes while the music pauses is no longer lost: it is
// kept, nothing of it happens inside the pause, and it is done in order once the music plays again.
TEST(ReaderCommands, WhatComesDuringTheMusicPauseIsDoneWhenItEnds) {
  // P1 plays music and offers P2 (A) and P3 (B); P2 and P3 go on with the music and lead to P1.
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?000", "甲", "P2", "?000", "乙", "P3", "?END",
                             "#P2", ">BGM=theme.mid", "二", "?END", "P1",  //
                             "#P3", ">BGM=theme.mid", "三", "?END", "P1"});
  WriteMedia(*novel);
  using Press = std::function<void(Reader&)>;
  const Press a = [](Reader& r) { r.Button1Click(2); };
  const Press b = [](Reader& r) { r.Button1Click(1); };
  const Press next = [](Reader& r) { r.Button1Click(1); };
  const Press back = [](Reader& r) { r.GoBack(); };
  const Press reopen = [](Reader& r) { r.Fixed1Click(); };
  struct Case {
    const char* name;
    std::vector<Press> presses;  // one at each turn of the pause's message loop
    const char* block;
    std::string memo;
  };
  const std::vector<Case> cases = {
      {"a choice", {b}, "P3", "三\n"},
      {"a choice and Next", {a, next}, "P1", "一\n \n A: 甲\n B: 乙\n"},
      {"a choice, then back", {a, back}, "P1", "一\n \n A: 甲\n B: 乙\n"},
      {"the novel opened again, then a choice", {reopen, a}, "P2", "二\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(novel->kab);
    reader.Fixed1Click();
    ASSERT_EQ(reader.kit.Buttons(), "2=A 1=B");
    TakeLog(reader.kit);
    size_t turn = 0;
    std::vector<std::string> memo_in_pause;
    reader.kit.during_messages = [&] {
      if (turn < c.presses.size()) c.presses[turn++](reader);
      memo_in_pause.push_back(reader.kit.MemoText());
    };
    reader.Player1Notify(kv::PlayResult::kSuccessful);
    reader.kit.during_messages = nullptr;
    ASSERT_EQ(turn, c.presses.size());
    // Nothing moved while the pause waited.
    for (const std::string& memo : memo_in_pause) EXPECT_EQ(memo, Sjis("一\n \n A: 甲\n B: 乙\n"));
    EXPECT_EQ(reader.kit.busy_log, (std::vector<bool>{true, false}));
    // The music plays again first; the pages that follow go on with it.
    const Log log = TakeLog(reader.kit);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "play");
    EXPECT_EQ(reader.story_state().block_name, c.block);
    EXPECT_EQ(reader.kit.MemoText(), Sjis(c.memo));
    EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  }

  // A hand that hammers a key through the pause gets a few presses, not a page for each turn.
  Reader reader(novel->kab);
  reader.Fixed1Click();
  reader.kit.processed = 0;
  reader.kit.during_messages = [&] { reader.Button1Click(1); };
  const size_t shown = reader.backlog().pages().size();
  reader.Player1Notify(kv::PlayResult::kSuccessful);
  reader.kit.during_messages = nullptr;
  EXPECT_GT(reader.kit.processed, 8);
  EXPECT_EQ(reader.backlog().pages().size() - shown, 8u);
}

// ----- Pictures -----

TEST(ReaderCommands, PictureShownWithItsSizeCutToTheScreenAndHiddenAtTheNextPage) {
  auto novel = CompileNovel({"#P1", ">BMP=picture.bmp", "絵", "?END", "P2", "#P2", "次", "?END", "P1"});
  WriteFile(novel->Path("picture.bmp"), "BM");
  struct Case {
    const char* name;
    int width, height;
    int outer_width, outer_height;  // 0: left to the window
  };
  // The fake window adds 8 to the width and 32 to the height; the screen is 640 x 480.
  const Case cases[] = {
      {"well inside the screen", 300, 200, 0, 0},
      {"the screen filled, border and all", 632, 448, 0, 0},
      {"larger than the screen both ways", 1000, 700, 640, 480},
      {"a pixel too wide", 633, 100, 640, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader;
    reader.kit.pictures["picture.bmp"] = {c.width, c.height};
    reader.Open(novel->kab);
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_TRUE(reader.kit.graphic_shown);
    EXPECT_EQ(reader.kit.client_width, c.width);
    EXPECT_EQ(reader.kit.client_height, c.height);
    EXPECT_EQ(reader.kit.outer_width, c.outer_width);
    EXPECT_EQ(reader.kit.outer_height, c.outer_height);
    EXPECT_GE(reader.kit.processed, 1);
    EXPECT_GE(reader.kit.raises, 1);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("絵\n"));
    reader.Button1Click(1);
    EXPECT_FALSE(reader.kit.graphic_shown);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("次\n"));
  }
}

// A page of records naming missing files reads the novel's directory once; the next page reads it
// again, and finds what came meanwhile.
TEST(ReaderCommands, APageReadsEachDirectoryOnce) {
  std::vector<std::string> source = {"#P1"};
  for (int i = 0; i < 300; ++i) source.push_back(">BMP=gone" + std::to_string(i) + ".bmp");
  source.insert(source.end(), {"一", "?END", "P2", "#P2", ">BMP=LATE.BMP", "二", "?END", "P1"});
  auto novel = CompileNovel(source);
  Reader reader;
  reader.kit.pictures["late.bmp"] = {10, 10};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  const int scans = reader.kit.storage.DirectoryScans();
  EXPECT_LE(scans, 2);  // the novel's directory, and the slot files' when it first missed one
  EXPECT_FALSE(reader.kit.graphic_shown);
  WriteFile(novel->Path("late.bmp"), "BM");
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("二\n"));
  EXPECT_TRUE(reader.kit.graphic_shown);
  EXPECT_EQ(reader.kit.storage.DirectoryScans(), scans + 1);
}

// The picture lets pending messages through while the previous page's buttons are still up; a press
// then must not start a page inside this one.
TEST(ReaderCommands, APressWhileAPictureIsPaintedIsIgnored) {
  auto novel = CompileNovel({"#P1", "始め", "?END", "P2", "#P2", ">BMP=picture.bmp", "絵", "?000", "甲", "P1",
                             "?000", "乙", "P1", "?END"});
  WriteFile(novel->Path("picture.bmp"), "BM");
  Reader reader;
  reader.kit.pictures["picture.bmp"] = {100, 100};
  reader.Open(novel->kab);
  std::string buttons_seen;
  reader.kit.during_messages = [&] {
    buttons_seen = reader.kit.Buttons();
    reader.Button1Click(1);
  };
  reader.Button1Click(1);
  reader.kit.during_messages = nullptr;
  EXPECT_EQ(buttons_seen, "1=Next");
  EXPECT_EQ(reader.kit.MemoText(), Sjis("絵\n \n A: 甲\n B: 乙\n"));
  EXPECT_EQ(reader.kit.Buttons(), "2=A 1=B");
  EXPECT_EQ(reader.story_state().block_name, "P2");
  EXPECT_TRUE(reader.kit.graphic_shown);
}

TEST(ReaderCommands, PictureThatDoesNotLoadReportsAnErrorAndAMissingOneIsPassedOver) {
  auto novel = CompileNovel({"#P1", "前", ">BMP=bad.bmp", "後", "?END", "P2",  //
                             "#P2", "前", ">BMP=nothere.bmp", "後", "?END", "P1"}, "pictures");
  WriteFile(novel->Path("bad.bmp"), "not a bitmap");
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{"not a picture"});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("前\n"));
  EXPECT_FALSE(reader.kit.graphic_shown);
  reader.FormDestroy();  // one reader of a novel at a time

  Reader second;
  kab::UserData data;
  kab::ParseUserData(ReadFile(novel->Path("pictures.D01")), data);
  data.block_name = "P2";
  kab::WriteWholeFile(novel->Path("pictures.D01"), kab::FormatUserData(data));
  second.Open(novel->kab);
  EXPECT_EQ(second.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(second.kit.MemoText(), Sjis("前\n後\n"));
  EXPECT_FALSE(second.kit.graphic_shown);
}

// ----- No handler inside a page or the music pause -----

// A picture lets messages through while its page is built, and the music pause lets them through
// while it waits; a press, a menu command or a page started then must change nothing: not follow
// a choice, open a novel, reopen the novel of the command line, save or open the temporary save
// (the pause keeps a press or an opening for its end, above).
TEST(ReaderCommands, NothingRunsInsideAPageOrTheMusicPause) {
  // P1 plays music and offers P2, whose picture is painted while it is built, and P3.
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?000", "甲", "P2", "?000", "乙", "P3", "?END",
                             "#P2", ">BGM=theme.mid", ">BMP=picture.bmp", "二", "?END", "P1",  //
                             "#P3", "三", "?END", "P1"});
  WriteMedia(*novel);
  WriteFile(novel->Path("picture.bmp"), "BM");
  enum Inside { kPicture = 1, kPause = 2 };
  struct Call {
    const char* label;
    std::function<void(Reader&)> run;
    int inside;
  };
  const Call calls[] = {
      // Inside the pause these three are kept for its end (above).
      {"Button1Click", [](Reader& r) { r.Button1Click(1); }, kPicture},
      {"Project1Click", [](Reader& r) { r.Project1Click(); }, kPicture},
      {"Fixed1Click", [](Reader& r) { r.Fixed1Click(); }, kPicture},
      {"Temp1Click", [](Reader& r) { r.Temp1Click(); }, kPicture | kPause},
      {"Opentmp1Click", [](Reader& r) { r.Opentmp1Click(); }, kPicture | kPause},
      {"RunBlock", [](Reader& r) { Probe::RunBlock(r, FindBlock(Probe::State(r).story.index, "P3")); },
       kPicture},
  };
  for (const Inside inside : {kPicture, kPause}) {
    for (const Call& call : calls) {
      if (!(call.inside & inside)) continue;
      SCOPED_TRACE(std::string(call.label) + (inside == kPicture ? " inside a page" : " inside the pause"));
      Reader reader(novel->kab);
      reader.kit.pictures["picture.bmp"] = {100, 100};
      reader.Fixed1Click();
      ASSERT_EQ(reader.kit.Buttons(), "2=A 1=B");
      const std::string slot = ReadFile(novel->Path("novel.D01"));
      const size_t boxes = reader.kit.shown_boxes.size();
      reader.kit.open_answers.push_back(novel->kab);
      int calls_made = 0;
      reader.kit.during_messages = [&] {
        if (calls_made++ == 0) call.run(reader);
      };
      if (inside == kPicture) {
        reader.Button1Click(2);
      } else {
        reader.Player1Notify(kv::PlayResult::kSuccessful);
      }
      reader.kit.during_messages = nullptr;
      ASSERT_GE(calls_made, 1);
      EXPECT_EQ(reader.kit.MemoText(), Sjis(inside == kPicture ? "二\n" : "一\n \n A: 甲\n B: 乙\n"));
      EXPECT_EQ(reader.kit.Buttons(), inside == kPicture ? "1=Next" : "2=A 1=B");
      EXPECT_EQ(reader.story_state().block_name, inside == kPicture ? "P2" : "P1");
      EXPECT_TRUE(reader.view().novel_open);
      EXPECT_TRUE(reader.playback().sound_playing);
      EXPECT_EQ(reader.kit.shown_boxes.size(), boxes);
      EXPECT_EQ(reader.kit.open_answers.size(), 1u);
      EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
      EXPECT_EQ(ReadFile(novel->Path("novel.D01")), slot);
      EXPECT_FALSE(fs::exists(novel->Path("novel.KA$")));
    }
  }
}

// ----- Programs -----

TEST(ReaderCommands, ProgramRecords) {
  TempDir dir;
  WriteFile(dir / "tool.sh", "#!/bin/sh\n");
  const std::string d = dir.path().string() + "/";
  const std::string long_argument(230, 'x');
  struct Case {
    std::string record;
    std::string started;  // how the started line ends; empty: nothing started
  };
  const std::vector<Case> cases = {
      {">%P%tool.sh one two", d + "tool.sh one two"},
      {">%P%tool.sh", d + "tool.sh"},
      // A bare name is looked for here and then on PATH; "%P%" in an argument names the novel directory.
      {">sh %P%note.sh", "/sh " + d + "note.sh"},
      {">nosuchprogram_kab x", ""},
      {">%P%missing.sh x", ""},
      // The command line is at most 249 bytes from byte 2.
      {">%P%tool.sh " + long_argument, d + "tool.sh " + long_argument.substr(0, 249 - (d.size() + 8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Reader reader;
    RunCommand(reader, dir.path(), c.record);
    if (c.started.empty()) {
      EXPECT_EQ(reader.kit.started, std::vector<std::string>{});
    } else {
      ASSERT_EQ(reader.kit.started.size(), 1u);
      const std::string& line = reader.kit.started[0];
      EXPECT_TRUE(line.size() >= c.started.size() && line.ends_with(c.started)) << line;
    }
    EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  }
}

// A novel's program runs only when the reader agrees, and "always" and "never" hold for that novel
// (its path and its .kab's digest) only. The novel stands in a directory with a blank, which
// stays inside the program's path and the argument it is in.
TEST(ReaderCommands, AProgramRunsOnlyWhenTheReaderAgrees) {
  auto compiled = CompileNovel({"#P1", ">%P%tool.sh %P%note.txt", "一", "?END", "P1"});
  const fs::path dir = compiled->dir / "my novels";
  fs::create_directory(dir);
  for (const char* name : {"novel.kab", "novel.kaj", "novel.D01", "novel.D02", "novel.D03", "novel.D04"})
    fs::copy_file(compiled->Path(name), dir / name);
  WriteFile(dir / "tool.sh", "#!/bin/sh\n");
  const std::string d = dir.string() + "/";
  // The novel's identity as the reader gives it, from a first question.
  const Bytes digest = [&] {
    Reader probe(dir / "novel.kab");
    probe.Fixed1Click();
    return probe.kit.asked.empty() ? Bytes() : probe.kit.asked[0].novel_sha256;
  }();
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_NE(digest, kab::Sha256Hex(ReadFile(dir / "novel.kab"))) << "the index must count too";
  // The same .kab with another .kaj (an entry more, that no page reaches) is another novel: the
  // index decides which records run.
  const fs::path other = compiled->dir / "other";
  fs::create_directory(other);
  for (const char* name : {"novel.kab", "novel.kaj", "novel.D01", "novel.D02", "novel.D03", "novel.D04"})
    fs::copy_file(dir / name, other / name);
  WriteFile(other / "tool.sh", "#!/bin/sh\n");
  std::string kaj = ReadFile(other / "novel.kaj");
  kaj += std::string("\x03ZZZ\0\0\0\0\0\0\0\0\0", 13);
  WriteFile(other / "novel.kaj", kaj);
  {
    Reader changed(other / "novel.kab");
    changed.Fixed1Click();
    ASSERT_EQ(changed.kit.asked.size(), 1u);
    EXPECT_NE(changed.kit.asked[0].novel_sha256, digest);
  }
  using A = kv::ProgramAnswer;
  struct Case {
    const char* label;
    std::optional<A> remembered;  // for this novel; stale: for the same path and another digest
    bool stale;
    bool allowed;  // by the settings
    A answer;
    bool asked, started;
    std::optional<A> remembered_after;
  };
  const std::vector<Case> cases = {
      {"run once", {}, false, true, A::kRunOnce, true, true, {}},
      {"the default: do not run", {}, false, true, A::kDoNotRun, true, false, {}},
      {"always", {}, false, true, A::kAlways, true, true, A::kAlways},
      {"never", {}, false, true, A::kNever, true, false, A::kNever},
      {"always, remembered", A::kAlways, false, true, A::kDoNotRun, false, true, A::kAlways},
      {"never, remembered", A::kNever, false, true, A::kRunOnce, false, false, A::kNever},
      {"always, for the novel before it changed", A::kAlways, true, true, A::kDoNotRun, true, false, {}},
      {"forbidden by the settings", A::kAlways, false, false, A::kRunOnce, false, false, A::kAlways},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reader reader(dir / "novel.kab");
    reader.SetProgramsAllowed(c.allowed);
    reader.kit.program_answer = c.answer;
    const std::pair<std::string, Bytes> key{d + "novel.kab", c.stale ? Bytes(64, '0') : digest};
    if (c.remembered) reader.kit.remembered[key] = *c.remembered;
    reader.Fixed1Click();
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});

    ASSERT_EQ(reader.kit.asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      const kv::ProgramRequest& request = reader.kit.asked[0];
      EXPECT_EQ(request.novel, dir / "novel.kab");
      EXPECT_EQ(request.novel_sha256, digest);
      EXPECT_EQ(request.program, fs::path(d + "tool.sh"));
      EXPECT_EQ(request.arguments, std::vector<Bytes>{d + "note.txt"});
    }
    EXPECT_EQ(reader.kit.started, c.started ? std::vector<std::string>{d + "tool.sh " + d + "note.txt"}
                                            : std::vector<std::string>{});
    EXPECT_EQ(reader.kit.not_started.size(), c.started ? 0u : 1u);
    std::optional<A> after;
    if (auto found = reader.kit.remembered.find({d + "novel.kab", digest}); found != reader.kit.remembered.end())
      after = found->second;
    EXPECT_EQ(after, c.remembered_after);
  }
}

// The compiler gives no "%P%" to a name holding a 0x5C byte (ソ is 0x83 0x5C) nor to a program: such

// A page's work is bounded by what a reader sees: of many pictures only the last that is there is
// loaded, a program named again on the page is not asked about or started again, and past a few
// programs the rest are told of, not started.
TEST(ReaderCommands, APageLoadsItsLastPictureAndStartsEachProgramOnce) {
  std::vector<std::string> lines = {"#P1", ">BMP=a.bmp", ">BMP=missing.bmp", ">BMP=b.bmp", ">BMP=gone.bmp",
                                    ">tool.sh x", ">tool.sh x"};
  for (int n = 1; n <= 9; ++n) lines.push_back(">tool.sh " + std::to_string(n));
  lines.insert(lines.end(), {"一", "?END", "P1"});
  auto novel = CompileNovel(lines);
  WriteFile(novel->Path("a.bmp"), "BM");
  WriteFile(novel->Path("b.bmp"), "BM");
  WriteFile(novel->Path("tool.sh"), "#!/bin/sh\n");
  fs::permissions(novel->Path("tool.sh"), fs::perms::owner_all);
  Reader reader;
  reader.kit.pictures["a.bmp"] = {10, 10};
  reader.kit.pictures["b.bmp"] = {20, 30};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.raises, 1);
  EXPECT_EQ(reader.kit.picture, (std::pair<int, int>{20, 30}));
  const std::string tool = novel->Path("tool.sh").string();
  std::vector<std::string> started = {tool + " x"};
  for (int n = 1; n <= 7; ++n) started.push_back(tool + " " + std::to_string(n));
  EXPECT_EQ(reader.kit.started, started);
  EXPECT_EQ(reader.kit.asked.size(), 8u);
  ASSERT_EQ(reader.kit.not_started.size(), 2u);
  EXPECT_EQ(reader.kit.not_started[1].arguments, std::vector<Bytes>{"9"});
}

// a name that misses in the current directory is looked for in the novel directory.
TEST(ReaderCommands, ARelativeNameThatMissesIsLookedForInTheNovelDirectory) {
  const std::string sonata = Sjis("ソナタ.wav"), picture = Sjis("ソ.bmp");
  auto novel = CompileNovel({"#P1", ">WAV=ソナタ.wav", ">BMP=ソ.bmp", ">tool.sh", "一", "?END", "P2",  //
                             "#P2", ">WAV=\\gone\\ソナタ.wav", "二", "?END", "P1"});
  WriteFile(novel->Path(sonata), "RIFF");
  WriteFile(novel->Path(picture), "BM");
  WriteFile(novel->Path("tool.sh"), "#!/bin/sh\n");
  fs::permissions(novel->Path("tool.sh"), fs::perms::owner_all);
  TempDir elsewhere;
  kabtest::InDirectory here(elsewhere.path());
  Reader reader;
  reader.kit.pictures[picture] = {10, 10};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(TakeLog(reader.kit), (Log{"file " + sonata, "open", "play"}));
  EXPECT_TRUE(reader.kit.graphic_shown);
  ASSERT_EQ(reader.kit.started.size(), 1u);
  EXPECT_TRUE(reader.kit.started[0].ends_with(novel->Path("tool.sh").string())) << reader.kit.started[0];
  // A name from the root is taken as it stands.
  reader.Button1Click(1);
  EXPECT_EQ(TakeLog(reader.kit), Log{"close"});

  // What the current directory holds comes first.
  reader.Button1Click(1);
  TakeLog(reader.kit);
  WriteFile(elsewhere / sonata, "RIFF");
  reader.Button1Click(1);
  reader.Button1Click(1);
  EXPECT_EQ(reader.playback().player_file, sonata);
  EXPECT_EQ(reader.kit.player_file, fs::path(sonata));
}

}  // namespace
}  // namespace kabtest
