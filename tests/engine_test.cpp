// The engine alone: pages as values from stories built in memory, the story-state operations as
// tables of hand-written records, and a whole play of the sample novel with its saves as bytes. No
// toolkit, no reader, no file but the sample's compiled bytes read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "engine/page.h"
#include "engine/reading.h"
#include "engine/story.h"
#include "engine/texts.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "formats/user_data.h"
#include "story_state.h"
#include "test_support.h"

namespace kabtest {
namespace {

using kab::Bytes;
using kab::BytesView;
namespace ke = kab::engine;
using ke::EffectKind;
using ke::PageEnd;
using ke::PageStage;

struct Block {
  std::string name;
  std::vector<std::string> records;  // UTF-8, converted to Shift-JIS
};

// The records of each block one after the other, each block's name in the index at its offset.
ke::Story MakeStory(const std::vector<Block>& blocks) {
  ke::Story story;
  Bytes records;
  for (const Block& block : blocks) {
    story.index.push_back({block.name, int32_t(records.size())});
    for (const std::string& record : block.records) records += kab::EncodeRecord(Sjis(record));
  }
  ke::AttachRecords(story, records);
  story.path_marker_text = "/novels/";
  return story;
}

ke::NovelState StateAt(const ke::Story& story, const std::string& block) {
  ke::NovelState state;
  state.block_name = block;
  state.current_offset = kab::FindBlock(story.index, block);
  return state;
}

// Effects as short strings: "line text", "clear", "bgm theme.mid", "col 7" ...
std::vector<std::string> Show(const ke::Page& page) {
  std::vector<std::string> out;
  for (const ke::Effect& e : page.effects) {
    switch (e.kind) {
      case EffectKind::kClear: out.push_back("clear"); break;
      case EffectKind::kLine: out.push_back("line " + e.text); break;
      case EffectKind::kBackground: out.push_back("col " + std::to_string(e.code)); break;
      case EffectKind::kTextColour: out.push_back("fcl " + std::to_string(e.code)); break;
      case EffectKind::kSound: out.push_back("wav " + e.text); break;
      case EffectKind::kMusic: out.push_back("bgm " + e.text); break;
      case EffectKind::kPicture: out.push_back("bmp " + e.text); break;
      case EffectKind::kProgram: out.push_back("run " + e.text); break;
    }
  }
  return out;
}

std::vector<std::string> Targets(const ke::Page& page) {
  std::vector<std::string> out;
  for (const ke::Choice& c : page.choices) out.push_back(c.text + ">" + c.target);
  return out;
}

TEST(EnginePage, APageIsItsEffectsInOrderItsChoicesAndHowItEnded) {
  ke::Story story = MakeStory({
      {"START", {"!001", "!K+", "%1の朝。", ">COL=07", ">FCL=1", ">BGM=%P%theme.mid", ">WAV=chime.wav",
                 ">BMP=hill.bmp", ">viewer %P%note.txt", "?001", "丘へ", "HILL", "?002", "家へ", "HOME", "?000",
                 "%1と駅へ", "STATION", "?END", "START"}},
      {"HILL", {"丘。", "/"}},
  });
  ke::NovelState state = StateAt(story, "START");
  state.values[0] = Sjis("ハル");
  const ke::Page page = ke::RunPage(story, state);

  EXPECT_EQ(page.end, PageEnd::kChoices);
  EXPECT_TRUE(page.head_ran);
  EXPECT_EQ(Show(page), (std::vector<std::string>{
                            "clear", "line " + Sjis("ハルの朝。"), "col 7", "fcl 1", "bgm /novels/theme.mid",
                            "wav chime.wav", "bmp hill.bmp", "run >viewer /novels/note.txt", "line  ",
                            "line  A: " + Sjis("丘へ"), "line  B: " + Sjis("ハルと駅へ")}));
  EXPECT_EQ(Targets(page), (std::vector<std::string>{Sjis("丘へ") + ">HILL", Sjis("ハルと駅へ") + ">STATION"}));
  // The head's operations are in the state; the body's colours are effects until applied.
  EXPECT_TRUE(page.state.flags[1]);
  EXPECT_EQ(page.state.counters[10], 'B');
  EXPECT_EQ(page.state.background, kab::kDefaultColour);
  const ke::NovelState after = ke::StateAfter(story, page);
  EXPECT_EQ(after.background, 7);
  EXPECT_EQ(after.text_colour, 1);
  // The same story and state give the same page.
  const ke::Page again = ke::RunPage(story, state);
  EXPECT_EQ(again.effects, page.effects);
  EXPECT_EQ(again.choices, page.choices);
}

// Each choice is made once, as a value: the button it stands on (the first at the left, on the
// highest), the caption that button shows, its text and target; and the lines that show the list
// are marked, so that no one has to find them in the text again. A list cut short by a failure is
// numbered as far as it got.
TEST(EnginePage, ChoicesCarryTheirButtonsAndCaptionsAndTheListsLinesAreMarked) {
  struct Case {
    std::string name;
    std::vector<std::string> list;
    PageEnd end;
    std::vector<std::string> choices;  // "button label text>target"
    std::vector<std::string> marked;   // the lines marked as the choice list
  };
  const std::vector<Case> cases = {
      {"three choices", {"?000", "甲", "T", "?001", "x", "T", "?000", "乙", "U", "?000", "丙", "T", "?END"},
       PageEnd::kChoices, {"3 A 甲>T", "2 B 乙>U", "1 C 丙>T"}, {" ", " A: 甲", " B: 乙", " C: 丙"}},
      {"one choice", {"?000", "甲", "T", "?END"}, PageEnd::kOneChoice, {"1 Next 甲>T"}, {"　甲"}},
      {"none holds", {"?001", "甲", "T", "?END", "U"}, PageEnd::kNext, {"1 Next >U"}, {}},
      {"Next to a missing block", {"?END", "GONE"}, PageEnd::kNextAddressError, {"1 Next >GONE"}, {}},
      {"a failure after two choices", {"?000", "甲", "T", "?000", "乙", "U", "?#<B", "x", "T"}, PageEnd::kFailed,
       {"2 A 甲>T", "1 B 乙>U"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records = {"文。"};
    records.insert(records.end(), c.list.begin(), c.list.end());
    ke::Story story = MakeStory({{"START", records}, {"T", {"/"}}, {"U", {"/"}}});
    const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
    EXPECT_EQ(page.end, c.end);
    std::vector<std::string> choices, marked;
    for (const ke::Choice& choice : page.choices)
      choices.push_back(std::to_string(choice.button) + " " + choice.label + " " + choice.text + ">" + choice.target);
    for (const ke::Effect& effect : page.effects) {
      if (!effect.in_choice_list) continue;
      marked.push_back(effect.text);
      EXPECT_EQ(effect.kind, EffectKind::kLine);
    }
    std::vector<std::string> expected_choices, expected_marked;
    for (const std::string& choice : c.choices) expected_choices.push_back(Sjis(choice));
    for (const std::string& line : c.marked) expected_marked.push_back(Sjis(line));
    EXPECT_EQ(choices, expected_choices);
    EXPECT_EQ(marked, expected_marked);
  }
}

// A command is one row of the table the compiler reads too: each row's word is an effect of its
// own with its operand, and the same word in lower case starts a program.
TEST(EnginePage, EveryCommandWordOfTheTableIsAnEffectOfItsOwn) {
  std::vector<EffectKind> kinds;
  for (const kab::CommandWord& command : kab::kCommandWords) {
    const bool colour = command.operand == kab::CommandOperand::kColourCode;
    const std::string word(command.word), operand = colour ? "07" : "a.wav";
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    const ke::Story story = MakeStory({{"START", {">" + word + operand, ">" + lower + operand, "/"}}});
    const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
    ASSERT_EQ(page.effects.size(), 3u) << word;
    const ke::Effect& effect = page.effects[1];
    EXPECT_NE(effect.kind, EffectKind::kProgram) << word;
    EXPECT_EQ(effect.code, colour ? 7 : 0) << word;
    EXPECT_EQ(effect.text, colour ? "" : "a.wav") << word;
    EXPECT_EQ(page.effects[2].kind, EffectKind::kProgram) << lower;
    kinds.push_back(effect.kind);
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(std::unique(kinds.begin(), kinds.end()), kinds.end());
}

TEST(EnginePage, HowPagesEnd) {
  struct Case {
    std::string name;
    std::vector<Block> blocks;
    PageEnd end;
    std::vector<std::string> effects;
    std::vector<std::string> choices;
    int hops = 0;
  };
  const std::vector<Case> cases = {
      {"one choice holds: a full-width space before it, on Next",
       {{"START", {"文。", "?000", "先へ", "NEXT", "?001", "隠れ", "NEXT", "?END", "NEXT"}}, {"NEXT", {"/"}}},
       PageEnd::kOneChoice, {"clear", "line " + Sjis("文。"), "line " + Sjis("　先へ")}, {Sjis("先へ") + ">NEXT"}},
      {"no choice holds: Next follows the list's default jump",
       {{"START", {"文。", "?001", "隠れ", "NEXT", "?END", "NEXT"}}, {"NEXT", {"/"}}},
       PageEnd::kNext, {"clear", "line " + Sjis("文。")}, {">NEXT"}},
      {"Next to a missing block: the jump address error after the text",
       {{"START", {"文。", "?END", "NOWHERE"}}},
       PageEnd::kNextAddressError, {"clear", "line " + Sjis("文。"), "line Jump address error."}, {">NOWHERE"}},
      {"the end record",
       {{"START", {"おわり。", "/"}}}, PageEnd::kEndOfStory, {"clear", "line " + Sjis("おわり。")}, {}},
      {"a no-wait chain is read through, head and all",
       {{"START", {"!001", "@NOWAIT", "?END", "?001,SECOND", "START"}}, {"SECOND", {"!002", "二。", "/"}}},
       PageEnd::kEndOfStory, {"clear", "line " + Sjis("二。")}, {}, 1},
      {"a no-wait chain to a missing block: the error, without clearing",
       {{"START", {"@NOWAIT", "?END", "GONE"}}}, PageEnd::kJumpAddressError, {"line Jump address error."}, {}},
      {"a no-wait chain that never reaches a page",
       {{"START", {"@NOWAIT", "?END", "START"}}}, PageEnd::kJumpAddressError, {"line Jump address error."}, {},
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ke::Story story = MakeStory(c.blocks);
    const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
    EXPECT_EQ(page.end, c.end);
    EXPECT_EQ(Show(page), c.effects);
    EXPECT_EQ(Targets(page), c.choices);
    EXPECT_EQ(page.no_wait_hops, c.hops);
  }
}

TEST(EnginePage, AnOffsetThatNamesNoBlockDoesNothingElse) {
  ke::Story story = MakeStory({{"START", {"!001", "文。", "/"}}});
  ke::NovelState state = StateAt(story, "START");
  state.current_offset = -1;
  const ke::Page page = ke::RunPage(story, state);
  EXPECT_EQ(page.end, PageEnd::kFileAddressError);
  EXPECT_FALSE(page.head_ran);
  EXPECT_EQ(Show(page), std::vector<std::string>{"line KAB File address error."});
  EXPECT_FALSE(page.state.flags[1]);
}

// A failure keeps what came before it: the effects so far, the state as the head left it, and
// where it stopped, so that the reader carries out exactly that much.
TEST(EnginePage, AFailedPageKeepsWhatCameBeforeTheFailure) {
  struct Case {
    std::string name;
    std::vector<std::string> records;
    PageStage stage;
    std::vector<std::string> effects;
    std::string failure;
    size_t choices = 0;
  };
  const std::vector<Case> cases = {
      {"a flag number out of range in the head", {"!001", "!-01", "文。", "/"}, PageStage::kHead, {},
       Sjis("フラグ番号が範囲外です")},
      {"a colour that is no number, in the body", {"一。", ">COL=x", "二。", "/"}, PageStage::kBody,
       {"clear", "line " + Sjis("一。")}, "'x' " + Sjis("は数値ではありません")},
      {"a bad counter in the second choice's condition", {"文。", "?000", "先へ", "NEXT", "?#<B", "x", "NEXT"},
       PageStage::kChoices, {"clear", "line " + Sjis("文。")}, Sjis("カウンタ名が異常です"), 1},
      {"a page that runs into the end of the record file", {"文。", "?000"}, PageStage::kChoices,
       {"clear", "line " + Sjis("文。")}, Sjis("ファイルが壊れています : ") + kab::DamageText(kab::Damage::kRecordPastEnd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ke::Story story = MakeStory({{"START", c.records}, {"NEXT", {"/"}}});
    if (c.name.find("end of the record file") != std::string::npos) story = MakeStory({{"START", c.records}});
    const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
    EXPECT_EQ(page.end, PageEnd::kFailed);
    EXPECT_EQ(page.failed_in, c.stage);
    EXPECT_EQ(Show(page), c.effects);
    EXPECT_EQ(page.failure, c.failure);
    EXPECT_EQ(page.choices.size(), c.choices);
    EXPECT_TRUE(page.state.flags[1] || c.records[0] != "!001");
  }
}

TEST(EnginePage, ResumingSkipsTheHeadWithWhatItsGuardsGuard) {
  ke::Story story = MakeStory({{"START", {"!001", "?NOT002", "/", "!K+", "文。", "?END", "START"}}});
  ke::NovelState state = StateAt(story, "START");
  state.resume = true;
  const ke::Page page = ke::RunPage(story, state);
  EXPECT_EQ(page.end, PageEnd::kNext);
  EXPECT_FALSE(page.state.resume);
  EXPECT_FALSE(page.state.flags[1]);
  EXPECT_EQ(page.state.counters[10], 'A');
  // Read again without resuming, the head runs and the unguarded end record ends the story.
  const ke::Page fresh = ke::RunPage(story, page.state);
  EXPECT_EQ(fresh.end, PageEnd::kEndOfStory);
}

TEST(EnginePage, ARecordBudgetEndsAPageThatReadsWithoutEnd) {
  std::vector<std::string> records = {"@NOWAIT", "?END"};
  records.insert(records.end(), 70000, "?001,START");
  records.push_back("START");
  ke::Story story = MakeStory({{"START", records}});
  const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
  EXPECT_EQ(page.end, PageEnd::kFailed);
  EXPECT_TRUE(page.record_budget_spent);
  EXPECT_EQ(page.failure, Sjis("ページのレコードが多すぎます"));
}

// What a checker maps back onto the novel: the hop leaves a gap (block B is never read), the failed
// guarded end of C reads on into D without a jump, and the hidden first choice keeps its place.
TEST(EnginePage, APageTellsTheBytesItReadAndThePlacesOfItsChoices) {
  ke::Story story = MakeStory({
      {"A", {"@NOWAIT", "?END", "C"}},                                                    // 0..15
      {"B", {"b", "/"}},                                                                  // 15..19
      {"C", {"?001", "/"}},                                                               // 19..26
      {"D", {"x", "?002", "c1", "E", "?000", "c2", "E", "?000", "c3", "E", "?END"}},    // 26..63
      {"E", {"/"}},
  });
  const ke::Page page = ke::RunPage(story, StateAt(story, "A"));
  EXPECT_EQ(page.end, PageEnd::kChoices);
  EXPECT_EQ(page.read, (std::vector<ke::ReadRange>{{0, 15}, {19, 63}}));
  EXPECT_EQ(page.choice_places, (std::vector<int>{2, 3}));
}

TEST(EngineStory, TheEndRecordStartsTheNextReadingWithWhatCarriesOver) {
  ke::Story story = MakeStory({{"START", {"!001501", "!A+", "!D+", "おわり。", ">COL=3", "/"}}});
  const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
  ASSERT_EQ(page.end, PageEnd::kEndOfStory);
  const ke::NovelState after = ke::StateAfter(story, page);
  EXPECT_FALSE(after.flags[1]);
  EXPECT_TRUE(after.flags[501]);
  EXPECT_EQ(after.counters[0], 'A');
  EXPECT_EQ(after.counters[3], 'B');
  EXPECT_EQ(after.block_name, "START");
  EXPECT_EQ(after.background, kab::kDefaultColour);
}

// The sample novel read from its first page to an end, taking the last choice of every page, with
// the story state saved to bytes and read back before every page as a reader who quits and comes
// back would: the engine alone, pages as values.
// The rules between pages that the reader carries out and kabcheck follows. A no-wait chain that
// breaks shows no buttons: those of the page before are pressed with the state the chain left.
TEST(EngineReading, FromPageToPageAndIntoTheNextReading) {
  for (const std::string first : {"START", "KABSTART"}) {
    const ke::Story story = MakeStory({
        {first, {"始め。", "?000", "行く", "CHAIN", "?000", "見る", "LOOK", "?END"}},
        {"CHAIN", {"!001", "@NOWAIT", "?END", "MISSING"}},
        {"LOOK", {"見た。", "?001", "勝つ", "WIN", "?000", "戻る", first, "?END"}},
        {"WIN", {"勝った。", "/"}},
    });
    const ke::Page start = ke::RunPage(story, StateAt(story, first));
    ASSERT_EQ(start.end, PageEnd::kChoices);
    EXPECT_TRUE(ke::ShowsOwnButtons(start));
    const ke::Page chain = ke::RunPage(story, ke::AfterChoice(story, start, start.choices[0]));
    ASSERT_EQ(chain.end, PageEnd::kJumpAddressError);
    EXPECT_FALSE(ke::ShowsOwnButtons(chain));
    const ke::Page look = ke::RunPage(story, ke::AfterChoice(story, chain, start.choices[1]));
    ASSERT_EQ(Targets(look), (std::vector<std::string>{Sjis("勝つ") + ">WIN", Sjis("戻る") + ">" + first}));
    const ke::Page win = ke::RunPage(story, ke::AfterChoice(story, look, look.choices[0]));
    ASSERT_EQ(win.end, PageEnd::kEndOfStory);
    EXPECT_TRUE(ke::SavedForm(story, look.state).resume);
    EXPECT_FALSE(ke::SavedForm(story, ke::StateAfter(story, win)).resume);
    // The next reading starts at the first block without the end's flags; a first block named as
    // a fresh slot's reads back as a fresh slot, whose opening asks the prompts again.
    const ke::Reopening next = ke::ReopenAfterEnd(story, win);
    EXPECT_EQ(next.state.current_offset, 0);
    EXPECT_EQ(next.state.block_name, first);
    EXPECT_FALSE(next.state.flags[1]);
    EXPECT_EQ(next.fresh, first == "KABSTART");
  }
}

TEST(EngineSamplePlay, FromTheFirstPageToAnEndWithEverySaveAsBytes) {
  TempDir dir;
  fs::copy_file(kabtest::SourceDir() / "examples/sample/sample.txt", dir / "sample.txt");
  ASSERT_EQ(RunCompiler(dir.path(), {"sample.txt"}).exit_code, 0);
  ke::Story story;
  story.index = kab::ParseBlockIndex(ReadFile(dir / "sample.kaj"), kab::kReaderIndexCapacity);
  ke::AttachRecords(story, ReadFile(dir / "sample.kab"));
  story.path_marker_text = "/sample/";
  // From here on the play touches no file.
  ke::NovelState state;
  kab::ParseUserData(ReadFile(dir / "sample.D01"), state);
  ASSERT_EQ(state.block_name, "KABSTART");
  state.block_name = story.index.front().name;
  state.current_offset = story.index.front().value;

  std::vector<std::string> visited;
  ke::Page page;
  for (int turn = 0; turn < 100; ++turn) {
    page = ke::RunPage(story, state);
    visited.push_back(state.block_name);
    ASSERT_NE(page.end, PageEnd::kFailed) << page.failure;
    ASSERT_NE(page.end, PageEnd::kFileAddressError);
    ASSERT_NE(page.end, PageEnd::kJumpAddressError);
    ASSERT_NE(page.end, PageEnd::kNextAddressError);
    ke::NovelState after = ke::StateAfter(story, page);
    if (page.end == PageEnd::kEndOfStory) {
      state = after;
      break;
    }
    // Saved where the page stands and read back, the page comes again, its head not run twice.
    ke::NovelState saved_state = after;
    saved_state.resume = true;
    ke::NovelState loaded;
    kab::ParseUserData(kab::FormatUserData(saved_state), loaded);
    loaded.current_offset = kab::FindBlock(story.index, loaded.block_name);
    const ke::Page resumed = ke::RunPage(story, loaded);
    EXPECT_EQ(resumed.choices, page.choices);
    EXPECT_EQ(resumed.state.flags, page.state.flags);
    EXPECT_EQ(resumed.state.counters, page.state.counters);
    // The last choice, which for the sample is the bolder one.
    state = after;
    state.block_name = page.choices.back().target;
    state.current_offset = kab::FindBlock(story.index, state.block_name);
  }
  ASSERT_EQ(page.end, PageEnd::kEndOfStory) << "no end after " << visited.size() << " pages";
  EXPECT_EQ(visited.front(), "START");
  const ke::Page first = ke::RunPage(story, [&] {
    ke::NovelState s;
    kab::ParseUserData(ReadFile(dir / "sample.D01"), s);
    s.current_offset = story.index.front().value;
    return s;
  }());
  const std::vector<std::string> shown = Show(first);
  EXPECT_EQ(*std::find_if(shown.begin(), shown.end(), [](const std::string& e) { return e.rfind("line ", 0) == 0; }),
            "line " + Sjis("　夏休み、ハルはひとりで祖母の村にやってきた。"));
  // The next reading starts at the first block, with the flags of the first reading gone.
  EXPECT_EQ(state.block_name, "START");
  EXPECT_EQ(state.current_offset, kab::FindBlock(story.index, kab::kVariableBlock));
  for (int n = 1; n <= 500; ++n) EXPECT_FALSE(state.flags[size_t(n)]) << n;
}

TEST(EngineNovelState, ExecuteOperation) {
  struct Case {
    std::vector<std::string> records;
    std::vector<int> flags_before;
    std::string counters_before;
    std::vector<int> flags_after;
    std::string counters_after;
  };
  const std::vector<Case> cases = {
      // Counters.
      {{"!A+"}, {}, "", {}, "B"},
      {{"!A+"}, {}, "Z", {}, "Z"},
      {{"!A-"}, {}, "C", {}, "B"},
      {{"!A-"}, {}, "", {}, ""},
      {{"!B0"}, {}, "AZ", {}, "AA"},
      {{"!A9"}, {}, "", {}, "J"},
      {{"!A:"}, {}, "", {}, "K"},
      {{"!A@"}, {}, "", {}, "Q"},
      {{"!AB"}, {}, "AD", {}, "DD"},
      {{"!AB", "!B+"}, {}, "AD", {}, "DE"},  // a copy, not a link
      {{"!Aa"}, {}, "C", {}, "C"},
      {{"!A*"}, {}, "C", {}, "C"},
      // Flag copy.
      {{"!+001=002"}, {1}, "", {1, 2}, ""},
      {{"!+001=002"}, {2}, "", {}, ""},
      {{"!-001=002"}, {}, "", {2}, ""},
      {{"!-001=002"}, {1, 2}, "", {1}, ""},
      {{"!+000=002"}, {}, "", {2}, ""},
      {{"!*001=002"}, {1}, "", {1}, ""},
      // Flag join.
      {{"!001+002=003"}, {1}, "", {1, 3}, ""},
      {{"!001+002=003"}, {3}, "", {}, ""},
      {{"!001*002=003"}, {1, 3}, "", {1}, ""},
      {{"!001*002=003"}, {1, 2}, "", {1, 2, 3}, ""},
      {{"!001-002=003"}, {1}, "", {1}, ""},  // any operator but "+" is AND
      {{"!000*000=004"}, {}, "", {4}, ""},
      // Flag lists.
      {{"!999"}, {}, "", {999}, ""},
      {{"!NOT001002"}, {1}, "", {2}, ""},
      {{"!001NOT002003"}, {2}, "", {1, 3}, ""},
      {{"!001NOT"}, {}, "", {1}, ""},
      {{"!NOTNOT001"}, {1}, "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records.front());
    ke::NovelState novel;
    for (int n : c.flags_before) novel.flags[size_t(n)] = true;
    const std::string before = CountersFrom(c.counters_before);
    std::copy(before.begin(), before.end(), novel.counters.begin());
    for (const std::string& record : c.records) ke::ExecuteOperation(novel, record);
    EXPECT_EQ(SetFlags(novel), c.flags_after);
    EXPECT_EQ(Counters(novel), CountersFrom(c.counters_after));
  }
}

TEST(EngineNovelState, EvaluateCondition) {
  struct Case {
    std::string condition;
    std::vector<int> flags;
    std::string counters;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"?000", {}, "", true},
      {"?NOT000", {}, "", false},
      {"?001", {}, "", false},
      {"?001", {1}, "", true},
      {"?NOT001", {}, "", true},
      {"?001002", {1}, "", false},
      {"?001002", {1, 2}, "", true},
      {"?NOT001002", {2}, "", true},  // NOT reaches only the next flag
      {"?NOT001002", {1, 2}, "", false},
      {"?001NOT002", {1}, "", true},
      {"?A<C", {}, "B", true},
      {"?A<C", {}, "C", false},
      {"?A>C", {}, "D", true},
      {"?A>C", {}, "C", false},
      {"?A=A", {}, "", true},
      {"?A=B", {}, "C", false},
      {"?A:B", {}, "CC", true},
      {"?A:B", {}, "CD", false},
      // NOT passes over counter units to the next flag.
      {"?NOTA=B005", {}, "B", true},
      {"?NOTA=B005", {5}, "B", false},
      {"?NOTA=B005", {}, "C", false},
      {"?001A=B", {1}, "A", false},
      // Fewer than three bytes: no unit, holds.
      {"", {}, "", true},
      {"?0", {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    ke::NovelState novel;
    for (int n : c.flags) novel.flags[size_t(n)] = true;
    const std::string counters = CountersFrom(c.counters);
    std::copy(counters.begin(), counters.end(), novel.counters.begin());
    EXPECT_EQ(ke::EvaluateCondition(novel, c.condition), c.holds);
  }
}

TEST(EngineNovelState, SubstituteVariables) {
  struct Case {
    std::string record;
    std::string value1, value2;
    std::string result;
  };
  const std::string long_text(250, 'x');
  const std::vector<Case> cases = {
      {"%1と%1", "ハル", "", "ハルとハル"},
      {"[%1]", "", "", "[]"},
      {"%2%1", "ハル", "ミケ", "ミケハル"},
      // Inserted text is not scanned again.
      {"%1", "%1", "", "%1"},
      {"%1%2", "%", "2", "%2"},
      // A "%" without a digit 1 to 9 stays.
      {"100%", "ハル", "", "100%"},
      {"%0と%a", "ハル", "", "%0と%a"},
      {"%%1", "ハル", "", "%ハル"},
      {"%9", "ハル", "", ""},
      // Cut at 255 bytes.
      {long_text + "%1", "yyyyyyyyyyyyyyyy", "", long_text + "yyyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ke::NovelState novel;
    novel.values[0] = Sjis(c.value1);
    novel.values[1] = Sjis(c.value2);
    Bytes record = Sjis(c.record);
    ke::SubstituteVariables(novel, record);
    EXPECT_EQ(record, Sjis(c.result));
  }
}

TEST(EngineProgramRecord, BlanksSeparateAndQuotesGroup) {
  struct Case {
    Bytes line;
    std::vector<Bytes> parts;
  };
  const std::vector<Case> cases = {
      {"prog", {"prog"}},
      {"  prog \t a  b\t", {"prog", "a", "b"}},
      {"prog \"two words\" x", {"prog", "two words", "x"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog \"open to the end", {"prog", "open to the end"}},
      {"prog a\\\"b", {"prog", "a\\b"}},  // no backslash escapes
      {"\x95\x5C\\x \x83\x5C", {"\x95\x5C\\x", "\x83\x5C"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ke::SplitCommandLine(c.line), c.parts);
  }
}

// "%P%" is the novel directory inside the part it stands in: a blank or a quote of the directory
// neither separates nor groups, and the 249 bytes never cut the program file nor an argument that
// holds the directory; they cut the novel's own text, and what stands after the cut goes.
TEST(EngineProgramRecord, PathMarkerExpandsIntoOneArgument) {
  const Bytes odd = "/home/u/my novels/\"x\" y/";
  const Bytes deep = "/" + Bytes(300, 'd') + "/";
  struct Case {
    Bytes record, directory;
    ke::ProgramCall call;
  };
  const std::vector<Case> cases = {
      {">%P%tool.sh %P%note.txt x", odd, {odd + "tool.sh", {odd + "note.txt", "x"}}},
      {">sh \"%P%a b\"", odd, {"sh", {odd + "a b"}}},
      {">%P%tool.sh", deep, {deep + "tool.sh", {}}},
      // The program alone is past 249 bytes: its arguments are cut away, the program stays whole.
      {">%P%tool.sh arg", deep, {deep + "tool.sh", {}}},
      {">sh %P%note.sh", "/n/", {"sh", {"/n/note.sh"}}},
      {">sh %P%note.sh", deep, {"sh", {deep + "note.sh"}}},
      {">sh \"%P%note.sh\" x", deep, {"sh", {deep + "note.sh"}}},
      {">sh " + Bytes(240, 'a') + " %P%note.sh x", "/n/", {"sh", {Bytes(240, 'a'), "/n/note.sh"}}},
      {">sh " + Bytes(200, 'a') + "%P%", "/" + Bytes(60, 'n') + "/",
       {"sh", {Bytes(200, 'a') + "/" + Bytes(60, 'n') + "/"}}},
      {">sh " + Bytes(240, 'a') + " b", "/n/", {"sh", {Bytes(240, 'a'), "b"}}},
      {">sh " + Bytes(250, 'a'), "/n/", {"sh", {Bytes(246, 'a')}}},
      {">", "/n/", {"", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const ke::ProgramCall call = ke::ParseProgramRecord(c.record, c.directory);
    EXPECT_EQ(call.program, c.call.program);
    EXPECT_EQ(call.arguments, c.call.arguments);
  }
}

// A novel in a deep directory: the record is at most 255 bytes, the paths it names are not cut.
TEST(EnginePage, ExpandedPathsAreNotCutAt255Bytes) {
  ke::Story story = MakeStory({{"START", {">BGM=%P%theme.mid", ">BMP=%P%hill.bmp", ">%P%tool.sh", "?END", "START"}}});
  const Bytes deep = "/" + Bytes(300, 'd') + "/";
  story.path_marker_text = deep;
  const ke::Page page = ke::RunPage(story, StateAt(story, "START"));
  EXPECT_EQ(Show(page), (std::vector<std::string>{"clear", "bgm " + deep + "theme.mid", "bmp " + deep + "hill.bmp",
                                                  "run >" + deep + "tool.sh"}));
  ASSERT_EQ(page.effects.size(), 4u);
  EXPECT_EQ(page.effects[3].call, (ke::ProgramCall{deep + "tool.sh", {}}));
}

}  // namespace
}  // namespace kabtest
