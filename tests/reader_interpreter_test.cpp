// The reader's interpreter on the fake host: block heads and guards, no-wait chains, resuming a
// saved page, choices and their buttons, the end of a story; and the story-state operations as
// tables of hand-written records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/user_data.h"
#include "reader/spoken_page.h"
#include "story_state.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

int32_t Offset(const Reader& reader, const std::string& name) {
  return kab::FindBlock(Probe::State(reader).story.index, name);
}

// ----- Block head -----

TEST(ReaderInterpreter, HeadRunsOperationsAndAFailingGuardSkipsExactlyOneRecord) {
  auto novel = CompileNovel({"#START", "!001", "?001", "!002", "?003", "!004", "!005", "?NOT004", "!006",
                             "本文", "?END", "START"});
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(SetFlags(reader.story_state()), (std::vector<int>{1, 2, 5, 6}));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(reader.kit.focus, 1);
}

TEST(ReaderInterpreter, GuardBeforeTheEndRecord) {
  struct Case {
    std::string start_operation;
    bool holds;
  };
  for (const Case& c : {Case{"!001", true}, Case{"!NOT001", false}}) {
    SCOPED_TRACE(c.start_operation);
    auto novel = CompileNovel({"#START", c.start_operation, "始め", "?END", "GATE", "#GATE", "?001", "/",
                               "#AFTER", "!002", "続き", "?END", "START"});
    Reader reader;
    reader.Open(novel->kab);
    reader.Button1Click(1);
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    if (c.holds) {
      // The story ends without text: the area is cleared, the novel closed.
      EXPECT_EQ(reader.kit.MemoText(), "");
      EXPECT_FALSE(reader.view().novel_open);
      EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));
    } else {
      // The end record is dropped and the following block makes up the page of GATE.
      EXPECT_EQ(reader.kit.MemoText(), Sjis("続き\n"));
      EXPECT_EQ(SetFlags(reader.story_state()), std::vector<int>{2});
      EXPECT_EQ(reader.story_state().block_name, "GATE");
      EXPECT_EQ(reader.story_state().current_offset, Offset(reader, "GATE"));
      EXPECT_TRUE(reader.view().novel_open);
      EXPECT_EQ(reader.kit.Buttons(), "1=Next");
    }
  }
}

TEST(ReaderInterpreter, FailingGuardedEndInTheLastBlockStopsWithAnErrorReport) {
  auto novel = CompileNovel({"#START", "始め", "?END", "LAST", "#LAST", "?001", "/"});
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  // The variable section holds no statements: the page stops there, leaving done what was done.
  EXPECT_EQ(reader.kit.errors.size(), 1u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("始め\n"));
  // The failed page leaves the reader able to go on: the old button still works.
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.errors.size(), 2u);
}

// ----- No-wait chains -----

TEST(ReaderInterpreter, NoWaitChainRunsEveryHeadAndShowsTheLastBody) {
  auto novel = CompileNovel({"#START", "始め", "?END", "N1",                        //
                             "#N1", "!001", "@NOWAIT", "?END", "N2",                //
                             "#N2", "!002", "@NOWAIT", "?END", "?NOT001,X", "?001,N3", "X",  //
                             "#N3", "!003", "本文", "?END", "START",                //
                             "#X", "外れ", "?END", "START"});
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n"));
  EXPECT_EQ(SetFlags(reader.story_state()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(reader.story_state().block_name, "N3");
  EXPECT_EQ(reader.story_state().current_offset, Offset(reader, "N3"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
}

TEST(ReaderInterpreter, NoWaitToAMissingBlockAddsJumpAddressErrorToThePreviousPage) {
  auto novel = CompileNovel({"#START", "始め", "?END", "N1", "#N1", "@NOWAIT", "?END", "NOPE"});
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("始め\nJump address error.\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(reader.story_state().block_name, "NOPE");
  EXPECT_EQ(reader.story_state().current_offset, -1);
}

// A loop of no-wait blocks never reaches a page; it must end, and a press then has no choice to follow.
TEST(ReaderInterpreter, NoWaitLoopEndsAndAPressWithoutGatheredChoicesDoesNothing) {
  auto choices = CompileNovel({"#START", "本文", "?000", "甲", "START", "?000", "乙", "START", "?END"}, "first");
  auto loop = CompileNovel({"#L1", "!001", "@NOWAIT", "?END", "L2", "#L2", "@NOWAIT", "?END", "L1"}, "loop");
  Reader reader;
  reader.Open(choices->kab);
  ASSERT_EQ(reader.kit.Buttons(), "2=A 1=B");
  reader.Open(loop->kab);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: 甲\n B: 乙\nJump address error.\n"));
  EXPECT_TRUE(reader.view().novel_open);
  // The first novel's choices are not this novel's, and "開く" does not open while a novel is open:
  // neither button leads anywhere.
  reader.kit.open_answers.push_back(choices->kab);
  for (int tag : {1, 2}) reader.Button1Click(tag);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: 甲\n B: 乙\nJump address error.\n"));
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.open_answers.size(), 1u);
}

// A no-wait block whose long jump section leads back to itself: the hops are few per record read,
// so the page's record budget ends it, with the error report, well before it could hang.
TEST(ReaderInterpreter, NoWaitLoopThroughALongJumpSectionEndsWithAnErrorReport) {
  std::vector<std::string> source = {"#A", "@NOWAIT", "?END"};
  for (int n = 0; n < 1400; ++n) source.push_back("?NOT000,A");
  source.push_back("A");
  auto novel = CompileNovel(source);
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{Sjis("ページのレコードが多すぎます")});
  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_FALSE(Probe::State(reader).building_page);
}

// A damaged flag number holding a NUL byte: the report shows the whole record text, NUL and all.
TEST(ReaderInterpreter, ConversionErrorReportKeepsNulBytes) {
  auto novel = CompileNovel({"#START", "!001", "本文", "?END", "START"});
  std::string kab = ReadFile(novel->kab);
  size_t at = kab.find("!001");
  ASSERT_NE(at, std::string::npos);
  kab[at + 1] = '\0';
  WriteFile(novel->kab, kab);
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{std::string("'\0" "01' ", 6) + Sjis("は数値ではありません")});
}

// A saved block that is no longer in the index: the first page fails and gathers nothing.
TEST(ReaderInterpreter, SavedBlockThatNoLongerExistsGivesFileAddressErrorAndNoChoice) {
  auto novel = CompileNovel({"#START", "始め", "?END", "START"});
  kab::UserData data;
  kab::ParseUserData(ReadFile(novel->Path("novel.D01")), data);
  data.block_name = "GONE";
  kab::WriteWholeFile(novel->Path("novel.D01"), kab::FormatUserData(data));
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.MemoText(), "KAB File address error.\n");
  EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));
  EXPECT_TRUE(reader.view().novel_open);
  reader.kit.open_answers.push_back(novel->kab);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), "KAB File address error.\n");
  EXPECT_EQ(reader.kit.open_answers.size(), 1u);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
}

// ----- Resuming a saved page -----

TEST(ReaderInterpreter, ResumedBlockSkipsItsHeadAndGuardsWithTheRecordTheyGuard) {
  auto novel = CompileNovel({"#START", "始め", "?END", "X",                    //
                             "#X", "!001", "?000", "!002", "本文X", "?END", "X",  //
                             "#G", "?003", "/",                                //
                             "#H", "!004", "本文H", "?END", "START",           //
                             "#N1", "!005", "@NOWAIT", "?END", "N2",           //
                             "#N2", "!006", "本文N2", "?END", "START"});
  struct Case {
    const char* name;
    std::string block;
    std::vector<int> saved_flags;
    std::string memo;
    std::vector<int> flags;
    std::string block_after;
  };
  // A guard goes with its end record whether it holds or not, and H's head is skipped too; only
  // the first block of a chain is resumed, the heads after the first hop run.
  const std::vector<Case> cases = {
      {"a head and a guarded operation", "X", {}, "本文X\n", {}, "X"},
      {"a guard that holds before the end record", "G", {3}, "本文H\n", {3}, "G"},
      {"a guard that fails before the end record", "G", {}, "本文H\n", {}, "G"},
      {"a chain of blocks", "N1", {}, "本文N2\n", {6}, "N2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kab::UserData data;
    kab::ParseUserData(ReadFile(novel->Path("novel.D01")), data);
    data.block_name = c.block;
    data.resume = true;
    data.flags.reset();
    for (int n : c.saved_flags) data.flags[size_t(n)] = true;
    kab::WriteWholeFile(novel->Path("novel.D01"), kab::FormatUserData(data));

    Reader reader;
    reader.Open(novel->kab);
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_EQ(reader.kit.MemoText(), Sjis(c.memo));
    EXPECT_EQ(SetFlags(reader.story_state()), c.flags);
    EXPECT_EQ(reader.story_state().block_name, c.block_after);
    EXPECT_TRUE(reader.view().novel_open);
    EXPECT_FALSE(reader.story_state().resume);
    EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  }
}

TEST(ReaderInterpreter, ALaterVisitToTheResumedBlockRunsItsHead) {
  auto novel = CompileNovel({"#START", "始め", "?END", "X", "#X", "!001", "?000", "!002", "本文X", "?END", "X"});
  kab::UserData data;
  kab::ParseUserData(ReadFile(novel->Path("novel.D01")), data);
  data.block_name = "X";
  data.resume = true;
  kab::WriteWholeFile(novel->Path("novel.D01"), kab::FormatUserData(data));
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(SetFlags(reader.story_state()), std::vector<int>{});
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文X\n"));
  EXPECT_EQ(SetFlags(reader.story_state()), (std::vector<int>{1, 2}));
}

// ----- Choices -----

TEST(ReaderInterpreter, ThreeOfFourChoicesLetteredWithFocusOnAAndTheirTargets) {
  auto novel = CompileNovel({"%1=名前は？,ハル", "#START", "!001", "本文",  //
                             "?000", "甲%1", "?002,T0", "?001,T1", "T9",     //
                             "?002", "乙", "?000,T0", "T0",                  //
                             "?000", "丙", "T2",                             //
                             "?NOT002", "丁", "T3", "?END",                  //
                             "#T0", "零", "?END", "START", "#T1", "一", "?END", "START",  //
                             "#T2", "二", "?END", "START", "#T3", "三", "?END", "START",  //
                             "#T9", "九", "?END", "START"});
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  const std::string page = Sjis("本文\n \n A: 甲ハル\n B: 丙\n C: 丁\n");
  EXPECT_EQ(reader.kit.MemoText(), page);
  EXPECT_EQ(reader.kit.Buttons(), "3=A 2=B 1=C");
  EXPECT_EQ(reader.kit.focus, 3);
  struct Press {
    int button;
    std::string memo;
  };
  for (const Press& p : {Press{3, "一\n"}, Press{2, "二\n"}, Press{1, "三\n"}}) {
    SCOPED_TRACE(p.button);
    reader.Button1Click(p.button);
    EXPECT_EQ(reader.kit.MemoText(), Sjis(p.memo));
    EXPECT_EQ(reader.kit.Buttons(), "1=Next");
    EXPECT_EQ(reader.kit.focus, 1);
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.MemoText(), page);
  }
}

TEST(ReaderInterpreter, SevenChoicesThatHoldOfferOnlyTheFirstSix) {
  std::vector<std::string> lines = {"#START", "本文"};
  const std::string captions[] = {"い", "ろ", "は", "に", "ほ", "へ", "と"};
  for (int k = 0; k < 7; ++k) {
    lines.insert(lines.end(), {"?000", captions[k], "C" + std::to_string(k + 1)});
  }
  lines.push_back("?END");
  for (int k = 1; k <= 7; ++k) lines.insert(lines.end(), {"#C" + std::to_string(k), "選" + std::to_string(k), "?END", "START"});
  auto novel = CompileNovel(lines);
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: い\n B: ろ\n C: は\n D: に\n E: ほ\n F: へ\n"));
  EXPECT_EQ(reader.kit.Buttons(), "6=A 5=B 4=C 3=D 2=E 1=F");
  EXPECT_EQ(reader.kit.focus, 6);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("選6\n"));
}

TEST(ReaderInterpreter, OneChoiceOrNoneShowsNext) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::string memo;
  };
  const std::vector<Case> cases = {
      {"one choice", {"?000", "甲", "T1", "?END"}, "本文\n　甲\n"},
      {"none holds: the jump section after ?END is the target", {"?001", "甲", "T2", "?END", "?001,T2", "T1"},
       "本文\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {"#START", "本文"};
    lines.insert(lines.end(), c.list.begin(), c.list.end());
    lines.insert(lines.end(), {"#T1", "一", "?END", "START", "#T2", "二", "?END", "START"});
    auto novel = CompileNovel(lines);
    Reader reader;
    reader.Open(novel->kab);
    EXPECT_EQ(reader.kit.MemoText(), Sjis(c.memo));
    EXPECT_EQ(reader.kit.Buttons(), "1=Next");
    EXPECT_EQ(reader.kit.focus, 1);
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("一\n"));
  }
}

TEST(ReaderInterpreter, MissingNextTargetShowsJumpAddressErrorAndItsPressFileAddressError) {
  auto novel = CompileNovel({"#START", "始め", "?END", "M", "#M", "本文", "?END", "NOPE"});
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.focus, 1);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\nJump address error.\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(reader.kit.focus, 0);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\nJump address error.\nKAB File address error.\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(reader.story_state().block_name, "NOPE");
  EXPECT_EQ(reader.story_state().current_offset, -1);
}

// A list none of whose choices holds and with no jump section: the next block's first record is read.
TEST(ReaderInterpreter, NoChoiceAndNoJumpSectionTakesTheNextBlocksFirstRecord) {
  struct Case {
    std::string first_record;
    std::string target;
  };
  for (const Case& c : {Case{"?002", "?002"}, Case{"!003", "!003"}}) {
    SCOPED_TRACE(c.first_record);
    auto novel = CompileNovel({"#START", "本文", "?001", "甲", "START", "?END", "#NB", c.first_record, "!004",
                               "続き", "?END", "START"});
    Reader reader;
    reader.Open(novel->kab);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\nJump address error.\n"));
    ASSERT_EQ(reader.view().choices.size(), 1u);
    EXPECT_EQ(reader.view().choices[0].target, c.target);
  }
}

TEST(ReaderInterpreter, PressingAMissingChoiceTargetKeepsThePageAndItsButtons) {
  auto novel = CompileNovel({"#START", "本文", "?000", "甲", "NOPE", "?000", "乙", "T2", "?END", "#T2", "二",
                             "?END", "START"});
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(2);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: 甲\n B: 乙\nKAB File address error.\n"));
  EXPECT_EQ(reader.kit.Buttons(), "2=A 1=B");
  EXPECT_EQ(reader.story_state().current_offset, -1);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("二\n"));
}

// A key chooses what the reader sees: the caption's letter, or the place from the left. Choices
// behind hidden buttons (a list that failed half-way) are not there to choose; with no novel open,
// the leftmost place is the button that opens one.
TEST(ReaderInterpreter, AKeyFindsTheButtonByTheChoicesLetterOrPlace) {
  auto novel = CompileNovel({"#START", "本文", "?000", "甲", "T1", "?000", "乙", "T2", "?000", "丙", "T3", "?END",
                             "#T1", "一", "?000", "戻る", "START", "?END", "#T2", "二", "?000", "x", "START",
                             "?007", "y", "START", "?END", "#T3", "三", "?END", "START"});
  // T2's list fails at its second choice's condition: its first choice stays behind a hidden button.
  std::string kab = ReadFile(novel->kab);
  const size_t at = kab.find("?007");
  ASSERT_NE(at, std::string::npos);
  kab[at + 2] = 'x';
  WriteFile(novel->kab, kab);
  struct Case {
    const char* name;
    std::vector<int> presses;      // buttons pressed from the first page
    std::string labels, places;    // ButtonOfLabel('A'..'F'), ButtonOfPlace(1..6), as digits
  };
  const Case cases[] = {
      {"three choices", {}, "321000", "321000"},
      {"one choice on Next", {3}, "000000", "100000"},
      {"a list that failed", {2}, "000000", "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader;
    reader.Open(novel->kab);
    for (int button : c.presses) reader.Button1Click(button);
    std::string labels, places;
    for (char label = 'A'; label <= 'F'; ++label) labels += char('0' + reader.ButtonOfLabel(label));
    for (int place = 1; place <= 6; ++place) places += char('0' + reader.ButtonOfPlace(place));
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(places, c.places);
  }
  {
    SCOPED_TRACE("presses");
    Reader reader;
    EXPECT_EQ(reader.ButtonOfLabel('A'), 0);
    EXPECT_EQ(reader.ButtonOfPlace(1), 1);
    reader.kit.open_answers.push_back(novel->kab);
    EXPECT_TRUE(reader.PressPlace(1));  // 開く
    EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: 甲\n B: 乙\n C: 丙\n"));
    EXPECT_FALSE(reader.PressLabel('D'));
    EXPECT_FALSE(reader.PressLabel('a'));
    EXPECT_FALSE(reader.PressPlace(4));
    EXPECT_EQ(reader.kit.MemoText(), Sjis("本文\n \n A: 甲\n B: 乙\n C: 丙\n"));
    EXPECT_TRUE(reader.PressLabel('C'));
    EXPECT_EQ(reader.kit.MemoText(), Sjis("三\n"));
    EXPECT_TRUE(reader.PressPlace(1));  // Next
    EXPECT_TRUE(reader.PressPlace(2));  // B
    EXPECT_EQ(reader.kit.MemoText(), Sjis("二\n"));
    EXPECT_EQ(reader.backlog().pages()[0].pressed, "C");
    EXPECT_EQ(reader.backlog().pages()[1].pressed, "Next");
    EXPECT_EQ(reader.backlog().pages()[2].pressed, "B");
  }
}

// What a listener hears of each page, from pages the engine made: its new lines without the choice
// list's, then the choices from their values. A page that adds a line to the one before (a no-wait
// chain that breaks) keeps that page's buttons, and its line is all that is new.
TEST(ReaderInterpreter, APageIsSpokenFromItsLinesAndItsChoiceValues) {
  auto novel = CompileNovel({"#START", "本文。", "?000", "森へ", "ONE", "?000", "帰る", "BARE", "?000", "鎖", "CHAIN",
                             "?END",                                                        //
                             "#ONE", "一つ。", "?000", "扉を開ける", "BROKEN", "?END",     //
                             "#BARE", "裸。", "続き。", "?END", "START",                   //
                             "#CHAIN", "@NOWAIT", "?END", "GONE",                          //
                             "#BROKEN", "壊れ。", "?END", "GONE"});
  struct Step {
    const char* name;
    int press;  // 0: the opening
    const char* spoken;
  };
  const Step steps[] = {
      {"three choices", 0, "本文。\nA: 森へ\nB: 帰る\nC: 鎖"},
      {"bare Next", 2, "裸。\n続き。"},
      {"three choices again", 1, "本文。\nA: 森へ\nB: 帰る\nC: 鎖"},
      {"a chain that breaks", 1, "Jump address error.\nA: 森へ\nB: 帰る\nC: 鎖"},
      {"one choice on Next", 3, "一つ。\n扉を開ける"},
      {"Next to a missing block", 1, "壊れ。\nJump address error."},
  };
  Reader reader;
  std::vector<Bytes> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.press == 0) {
      reader.Open(novel->kab);
    } else {
      reader.Button1Click(step.press);
    }
    // The lines given to Memo1 by this page, as a front takes them.
    const std::vector<Bytes>& memo = reader.kit.memo;
    const bool appended = memo.size() > before.size() && std::equal(before.begin(), before.end(), memo.begin());
    const std::vector<Bytes> lines(memo.begin() + std::ptrdiff_t(appended ? before.size() : 0), memo.end());
    before = memo;
    EXPECT_EQ(kv::SpokenText(kv::PageToSpeak(lines, reader.view())), Sjis(step.spoken));
  }
}

// ----- End of the story -----

TEST(ReaderInterpreter, EndRecordResetsTheStoryAndSavesTheSlotForAFreshStart) {
  auto novel = CompileNovel({"TITLE=終わり", "%1=名前は？,ハル", "#START", "!001500501999", "!A5", "!B5", "!C5",
                             "!D5", ">COL=3", ">FCL=4", ">BGM=theme.mid", "%1の最後", "/", "#OTHER", "他", "/"});
  WriteFile(novel->Path("theme.mid"), "MThd");
  Reader reader;
  reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  const kv::NovelState& state = reader.story_state();
  EXPECT_EQ(reader.kit.MemoText(), Sjis("アキの最後\n"));
  EXPECT_EQ(SetFlags(state), (std::vector<int>{501, 999}));
  EXPECT_EQ(Counters(state), CountersFrom("AAAF"));
  EXPECT_EQ(state.values[0], Sjis("アキ"));
  EXPECT_EQ(state.block_name, "START");
  EXPECT_EQ(state.current_offset, Offset(reader, "KABALTER"));
  EXPECT_EQ(state.background, 16);
  EXPECT_EQ(state.text_colour, 16);
  // The colours on screen stay until the next opening; the music plays on.
  EXPECT_EQ(reader.kit.background, (kv::Rgb{255, 0, 255}));
  EXPECT_EQ(reader.kit.text_colour, (kv::Rgb{0, 255, 0}));
  EXPECT_TRUE(reader.kit.playing);
  EXPECT_TRUE(reader.playback().current_sound.empty());
  EXPECT_FALSE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));

  std::vector<std::string> slot = Lines(ReadFile(novel->Path("novel.D01")));
  ASSERT_EQ(slot.size(), 51u);
  EXPECT_EQ(slot[1], "START");
  EXPECT_EQ(slot[3], Sjis("アキ"));
  EXPECT_EQ(slot[20], std::string(37, '0'));                          // flags 1..37
  EXPECT_EQ(slot[33], std::string(19, '0') + "1" + std::string(17, '0'));  // 482..518: 500 off, 501 on
  EXPECT_EQ(slot[46], std::string(36, '0') + "1");                    // 963..999
  EXPECT_EQ(slot[47], CountersFrom("AAAF"));
  EXPECT_EQ(slot[48], "0");
  EXPECT_EQ(slot[49], "16");
  EXPECT_EQ(slot[50], "16");

  // The slot starts afresh at the first block, its head carried out, without asking again.
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("アキの最後\n"));
  EXPECT_EQ(reader.kit.shown_boxes.size(), 3u);  // two slot dialogs and the one prompt of the first start
}

// ----- Story-state operations -----

}  // namespace
}  // namespace kabtest
