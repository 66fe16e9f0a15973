// reading: the read marks' file, the auto-advance wait, the reading aids' part on its own, and the
// reader's skip and auto-advance on
// the fake host (a sound effect holding auto-advance, the marks of a damaged file, an edited block).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/read_marks.h"
#include "reader/reading_aids.h"
#include "reader/reading_time.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

namespace engine = kab::engine;
using kv::ReadMark;
using kv::ReadMarks;

TEST(ReadMarksFile, WhatIsWrittenReadsBackWithAnyBlockNameBytes) {
  ReadMarks marks;
  const std::string odd_name("A \n\x83\x5C\0", 6);
  EXPECT_TRUE(marks.Add({"START", 0, kv::BlockHash("#START")}));
  EXPECT_TRUE(marks.Add({odd_name, 12, kv::BlockHash("x")}));
  EXPECT_FALSE(marks.Add({"START", 0, kv::BlockHash("#START")}));
  ReadMarks back = ReadMarks::Parse(marks.Format());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_TRUE(back.Contains({odd_name, 12, kv::BlockHash("x")}));
  EXPECT_TRUE(back.Contains({"START", 0, kv::BlockHash("#START")}));
  // The same name at another place, or with other records, is another page.
  EXPECT_FALSE(back.Contains({"START", 1, kv::BlockHash("#START")}));
  EXPECT_FALSE(back.Contains({"START", 0, kv::BlockHash("#START2")}));
}

TEST(ReadMarksFile, ADamagedFileIsNoMarksAtAll) {
  const std::string good = ReadMarks::Parse("").Format() + "5354415254 0 0123456789abcdef\n";
  ASSERT_EQ(ReadMarks::Parse(good).size(), 1u);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"another header", "KAB read marks 2\n5354415254 0 0123456789abcdef\n"},
      {"cut inside the last line", good.substr(0, good.size() - 3)},
      {"no LF at the end", good.substr(0, good.size() - 1)},
      {"a bad line after a good one", good + "zz 0 0123456789abcdef\n"},
      {"odd hexadecimal name", good + "535 0 0123456789abcdef\n"},
      {"a name longer than a block name", good + "414141414141414141 0 0123456789abcdef\n"},
      {"negative place", good + "41 -1 0123456789abcdef\n"},
      {"place too big", good + "41 99999999999 0123456789abcdef\n"},
      {"short hash", good + "41 0 0123456789abcde\n"},
      {"upper-case hash", good + "41 0 0123456789ABCDEF\n"},
      {"missing field", good + "41 0\n"},
      {"binary", std::string("\0\xff\n", 3)},
  };
  for (const auto& [what, file] : cases) EXPECT_EQ(ReadMarks::Parse(file).size(), 0u) << what;
}

TEST(AutoAdvanceWait, CountsCharactersNotBytesAndScalesWithTheSpeed) {
  EXPECT_EQ(kv::CountCharacters(""), 0u);
  EXPECT_EQ(kv::CountCharacters("abc"), 3u);
  EXPECT_EQ(kv::CountCharacters(Sjis("あいう")), 3u);
  EXPECT_EQ(kv::CountCharacters(Sjis("aｱ漢")), 3u);  // a half-width katakana is one byte
  EXPECT_EQ(kv::CountCharacters("\x83\x5C" "a\x83"), 3u);  // ソ, then a lead byte cut off
  struct Case {
    uint64_t characters;
    int speed;
    uint64_t wait;
  };
  for (const Case& c : {Case{0, 100, 1000}, Case{10, 100, 1600}, Case{10, 50, 800}, Case{10, 1000, 16000},
                        Case{10, 5000, 16000}, Case{10, 0, 0}, Case{10, -5, 0}})
    EXPECT_EQ(kv::AutoAdvanceWaitMs(c.characters, c.speed), c.wait) << c.characters << " at " << c.speed;
}

// The part alone, with no reader round it: what the skip passes, the wait and its time kept across
// ticks, and the status words.
TEST(ReadingAids, SkipAndAutoAdvanceOnThePageShown) {
  kv::ReadingAids aids;
  engine::Page page;
  const auto effect = [](engine::EffectKind kind, kab::Bytes text) {
    engine::Effect made;
    made.kind = kind;
    made.text = std::move(text);
    return made;
  };
  page.effects = {effect(engine::EffectKind::kLine, Sjis("消える行")), effect(engine::EffectKind::kClear, {}),
                  effect(engine::EffectKind::kLine, Sjis("一二三")), effect(engine::EffectKind::kLine, "ab")};
  aids.StartPage({}, {});  // no novel open: no mark, so never read
  aids.CountCharacters(page);
  std::vector<kab::BytesView> words;
  aids.AddStatusWords(words);
  EXPECT_TRUE(words.empty());

  // A page with a choice is neither passed nor turned.
  aids.SetSkipMode(kv::SkipMode::kAll);
  aids.SetAutoAdvance(true);
  EXPECT_FALSE(aids.SkipPasses());
  EXPECT_EQ(aids.AutoAdvanceWait(), std::nullopt);

  aids.OfferOnlyNext();
  EXPECT_TRUE(aids.SkipPasses());
  aids.SetSkipMode(kv::SkipMode::kRead);
  EXPECT_FALSE(aids.SkipPasses()) << "an unread page passed by skip read";
  // Five characters since the clear: 1000 + 5 * 60 ms, then half of it at 50 %.
  EXPECT_EQ(aids.AutoAdvanceWait(), 1300u);
  aids.SetAutoSpeed(50);
  ASSERT_EQ(aids.AutoAdvanceWait(), 650u);
  uint64_t ms = 600;
  EXPECT_FALSE(aids.PassTime(650, ms, false));
  ms = 100;
  EXPECT_FALSE(aids.PassTime(650, ms, true)) << "a sound effect holds the page";
  // The held time filled the wait; a tick after the sound's end turns the page, its time running on.
  ms = 100;
  ASSERT_TRUE(aids.PassTime(650, ms, false));
  EXPECT_EQ(ms, 100u);
  aids.Turning();
  EXPECT_EQ(aids.AutoAdvanceWait(), std::nullopt);
  EXPECT_FALSE(aids.SkipPasses());

  aids.AddStatusWords(words);
  EXPECT_EQ(words, (std::vector<kab::BytesView>{kv::MessageText(kv::Message::kStatusSkipRead),
                                                 kv::MessageText(kv::Message::kStatusAuto)}));
  aids.SetAutoSpeed(0);
  aids.OfferOnlyNext();
  EXPECT_EQ(aids.AutoAdvanceWait(), std::nullopt) << "speed 0 never turns";
}

// P1 has a sound effect and 5 full-width characters; P2 a choice.
const std::vector<std::string> kNovel = {"#P1",  ">WAV=chime.wav", "一二三四五", "?END", "P2", "#P2", "二。",
                                         "?000", "左",             "P3",         "?000", "右", "P3", "?END",
                                         "#P3",  "三。",           "?END",       "P1"};

TEST(ReaderAutoAdvance, WaitsForTheTextAndASoundEffectAndStopsAtAChoice) {
  auto novel = CompileNovel(kNovel);
  WriteFile(novel->Path("chime.wav"), "RIFF");
  Reader reader;
  reader.Open(novel->kab);
  reader.SetAutoAdvance(true);
  ASSERT_EQ(reader.AutoAdvanceWait(), 1300u);
  EXPECT_FALSE(reader.PassReadingTime(1299));
  // The wait is over, but the chime still plays.
  EXPECT_FALSE(reader.PassReadingTime(5000));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("一二三四五\n"));
  // An abort is an earlier play's close: it does not end this one.
  reader.Player1Notify(kv::PlayResult::kAborted);
  EXPECT_FALSE(reader.PassReadingTime(1));
  reader.Player1Notify(kv::PlayResult::kSuccessful);
  EXPECT_TRUE(reader.PassReadingTime(1));
  EXPECT_EQ(reader.kit.MemoText().substr(0, 5), Sjis("二。\n"));
  EXPECT_EQ(reader.AutoAdvanceWait(), std::nullopt);
  EXPECT_FALSE(reader.PassReadingTime(1000000));

  // A front without sound says effects do not hold; a tick's time left over runs into the next page.
  reader.SetSoundHoldsAutoAdvance(false);
  reader.Button1Click(1);  // P3, 2 characters: 1120 ms
  EXPECT_TRUE(reader.PassReadingTime(1120 + 1299));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("一二三四五\n"));
  EXPECT_TRUE(reader.PassReadingTime(1));
  EXPECT_EQ(reader.kit.MemoText().substr(0, 5), Sjis("二。\n"));
}

TEST(ReaderSkip, StopsAtAnUnreadPageAndADamagedMarksFileIsNoMarks) {
  auto novel = CompileNovel(kNovel);
  TempDir marks;
  Reader reader;
  reader.kit.read_marks_directory = marks.path().string() + "/";
  reader.Open(novel->kab);
  reader.SetSkipMode(kv::SkipMode::kRead);
  EXPECT_FALSE(reader.SkipStep());  // P1 was not read before it was shown
  reader.Button1Click(1);
  reader.Button1Click(1);
  reader.Button1Click(1);  // P3 -> P1 again, read now
  EXPECT_TRUE(reader.SkipStep());
  EXPECT_FALSE(reader.SkipStep());  // P2 offers a choice
  reader.FormDestroy();
  ASSERT_TRUE(fs::exists(marks / "novel.KAR"));

  // The slot resumes at P2; its choice leads to P3, read in the first reading.
  const std::string intact = ReadFile(marks / "novel.KAR");
  const std::vector<std::pair<std::string, bool>> files = {
      {intact, true}, {"KAB read marks 1\nnonsense\n", false}, {std::string(100, '\xff'), false}};
  for (const auto& [file, read] : files) {
    WriteFile(marks / "novel.KAR", file);
    Reader again;
    again.kit.read_marks_directory = marks.path().string() + "/";
    again.Open(novel->kab);
    again.Button1Click(1);
    ASSERT_EQ(again.kit.MemoText(), Sjis("三。\n"));
    again.SetSkipMode(kv::SkipMode::kRead);
    EXPECT_EQ(again.SkipStep(), read);
    if (read) continue;
    again.SetSkipMode(kv::SkipMode::kAll);
    EXPECT_TRUE(again.SkipStep());
  }
}

// An edit that changes nothing but the last byte of a block (P2 leads to P4 now, not to P3) makes
// its page unread: the mark's hash covers the block to its very end.
TEST(ReaderSkip, AnEditOfABlocksLastByteMakesItsPageUnread) {
  auto novel = [](const std::string& after_two) {
    return CompileNovel({"#P1", "一。", "?END", "P2", "#P2", "二。", "?END", after_two, "#P3", "三。", "?END",
                         "P4", "#P4", "四。", "?000", "左", "P1", "?000", "右", "P1", "?END"});
  };
  auto first_line = [](const Reader& reader) {
    const std::string memo = reader.kit.MemoText();
    return memo.substr(0, memo.find('\n'));
  };
  TempDir marks;
  auto first = novel("P3");
  {
    Reader reader;
    reader.kit.read_marks_directory = marks.path().string() + "/";
    reader.Open(first->kab);
    for (int page = 0; page < 3; ++page) reader.Button1Click(1);
    ASSERT_EQ(first_line(reader), Sjis("四。"));
    reader.FormDestroy();
  }
  // Compiled anew in a directory of its own, each starts at P1 with the marks of the first reading;
  // one reader opens both in turn, so that what it knew of the blocks of one is not taken for the
  // other's, whose blocks lie at the same offsets.
  Reader reader;
  reader.kit.read_marks_directory = marks.path().string() + "/";
  for (const auto& [after_two, stop] : {std::pair{"P3", "四。"}, std::pair{"P4", "二。"}}) {
    SCOPED_TRACE(std::string("P2 leads to ") + after_two);
    auto again = novel(after_two);
    reader.SetSkipMode(kv::SkipMode::kOff);
    reader.Open(again->kab);
    ASSERT_EQ(first_line(reader), Sjis("一。"));
    reader.SetSkipMode(kv::SkipMode::kRead);
    for (int step = 0; step < 10 && reader.SkipStep(); ++step) {
    }
    EXPECT_EQ(first_line(reader), Sjis(stop));
  }
}

}  // namespace
}  // namespace kabtest
