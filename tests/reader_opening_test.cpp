// The reader's start and its openings on the fake host: the menu at start-up, Button1 as the
// open button, choosing novels, the slot dialog, the prompts of a first start, resuming, the end of
// the story, the slot file as saved, and novel files whose names differ in letter case.
#include <gtest/gtest.h>

#include "platform/user_data.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

using kv::MenuItem;

const std::vector<std::string> kPlainNovel = {
    "TITLE=無変数", "#BEGIN", "!K+", "ここから。", "?END", "AFTER", "#AFTER", "あと。", "/"};

std::string Line(const fs::path& file, size_t number) {
  std::vector<std::string> lines = Lines(ReadFile(file));
  return number <= lines.size() ? lines[number - 1] : "<missing line " + std::to_string(number) + ">";
}

char Counter(const Reader& reader, char letter) { return reader.story_state().counters[size_t(letter - 'A')]; }

// What a box showed when it came up, beyond what the fake records.
struct Seen {
  std::string comment, edit;
  std::string focus;
};
Response Capture(std::vector<Seen>& seen, Response then) {
  return [&seen, then](FakeAboutBox& box) {
    seen.push_back({box.comment, box.edit_text, box.focus});
    return then(box);
  };
}

TEST(ReaderOpening, MenuAndButtonsAtStartUp) {
  auto novel = CompileNovel(kVariablesNovel);
  struct Case {
    const char* name;
    std::optional<fs::path> argument;
    bool named;  // the argument names an existing file
  };
  const Case cases[] = {
      {"no argument", std::nullopt, false},
      {"empty argument", fs::path(), false},
      {"missing file", novel->Path("nothere.kab"), false},
      {"a directory", novel->dir.path(), false},
      {"existing novel", novel->kab, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.argument);
    FakeHost& kit = reader.kit;
    EXPECT_EQ(kit.menu_visible[MenuItem::kProject1], !c.named);
    EXPECT_EQ(kit.menu_visible[MenuItem::kFixed1], c.named);
    EXPECT_FALSE(kit.menu_enabled[MenuItem::kTemp1]);
    EXPECT_FALSE(kit.menu_enabled[MenuItem::kOpentmp1]);
    EXPECT_TRUE(kit.menu_checked[MenuItem::kMID1]);
    EXPECT_TRUE(kit.menu_checked[MenuItem::kWAV1]);
    EXPECT_TRUE(kit.menu_checked[MenuItem::kOTHER1]);
    EXPECT_EQ(kit.Buttons(), Sjis("1=開く"));
    EXPECT_FALSE(reader.view().novel_open);
    EXPECT_TRUE(kit.shown_boxes.empty());
  }
}

// "開く" does what the visible one of Project1 and Fixed1 does.
TEST(ReaderOpening, OpenButtonFollowsTheVisibleMenuItem) {
  auto named = CompileNovel(kVariablesNovel);
  auto chosen = CompileNovel(kPlainNovel);
  struct Case {
    const char* name;
    std::optional<fs::path> argument;
    std::string caption;
    size_t dialog_answers_left;
  };
  const Case cases[] = {
      {"Project1 without a named novel", std::nullopt, "無変数(KAB File)", 0},
      {"Project1 for a name that does not exist", named->Path("nothere.kab"), "無変数(KAB File)", 0},
      {"Fixed1 with a named novel", named->kab, "試験(KAB File)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.argument);
    reader.kit.open_answers.push_back(chosen->kab);
    reader.Button1Click(2);  // only Button1 is the open button
    EXPECT_FALSE(reader.view().novel_open);
    reader.Button1Click(1);
    EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_TRUE(reader.view().novel_open);
    EXPECT_EQ(reader.kit.window_caption, Sjis(c.caption));
    EXPECT_EQ(reader.kit.open_answers.size(), c.dialog_answers_left);
    EXPECT_EQ(reader.kit.Buttons(), "1=Next");
    EXPECT_TRUE(reader.kit.menu_enabled[MenuItem::kTemp1]);
  }
}

TEST(ReaderOpening, CancelledOpenDialogKeepsTheNovelRunning) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  ASSERT_EQ(reader.kit.MemoText(), Sjis("つぎハルあお。\n"));
  std::string slot = ReadFile(novel->Path("novel.D01"));
  size_t boxes = reader.kit.shown_boxes.size();

  reader.Project1Click();  // no answer: the reader cancels

  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("つぎハルあお。\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(reader.kit.shown_boxes.size(), boxes);
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), slot);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("みっつめ。\n"));
}

TEST(ReaderOpening, SecondNovelSavesTheFirstBeforeItsSlotDialog) {
  auto first = CompileNovel(kVariablesNovel);
  auto second = CompileNovel(kPlainNovel);
  Reader reader;
  reader.Open(first->kab);
  reader.Button1Click(1);

  std::string block_at_dialog, caption_at_dialog;
  bool open_at_dialog = true;
  reader.kit.responses = {[&](FakeAboutBox& box) {
    block_at_dialog = Line(first->Path("novel.D01"), 2);
    open_at_dialog = reader.view().novel_open;
    caption_at_dialog = box.caption;
    return true;
  }};
  reader.Open(second->kab);

  EXPECT_EQ(block_at_dialog, "SECOND");
  EXPECT_FALSE(open_at_dialog);
  EXPECT_EQ(caption_at_dialog, Sjis("無変数"));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("ここから。\n"));
  EXPECT_EQ(reader.kit.window_caption, Sjis("無変数(KAB File)"));
}

// The slot dialog comes back until it is closed with Ok; then the prompts, in the box made small.
TEST(ReaderOpening, SlotDialogIsShownUntilOk) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.kit.responses = {Cancel(), Cancel(), Ok()};
  reader.Open(novel->kab);

  const std::vector<ShownBox>& boxes = reader.kit.shown_boxes;
  ASSERT_EQ(boxes.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].caption, Sjis("試験"));
    EXPECT_EQ(boxes[i].comment, Sjis("未使用ファイルです。"));
    EXPECT_EQ(boxes[i].client_height, 173);
    EXPECT_TRUE(boxes[i].radio_visible);
    EXPECT_TRUE(boxes[i].erase_visible);
    EXPECT_FALSE(boxes[i].edit_visible);
  }
  const char* prompts[] = {"名前は？を入力して下さい", "好きな色は？を入力して下さい"};
  for (size_t i = 3; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].comment, Sjis(prompts[i - 3]));
    EXPECT_EQ(boxes[i].client_height, 124);
    EXPECT_TRUE(boxes[i].edit_visible);
    EXPECT_FALSE(boxes[i].radio_visible);
    EXPECT_FALSE(boxes[i].erase_visible);
  }
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
}

// The status line and caption come from the slot file itself, whatever the compiled novel says.
TEST(ReaderOpening, SlotStatusReadsTheSlotFile) {
  auto novel = CompileNovel(kVariablesNovel);
  auto slot_file = [](const std::string& title, const std::string& block, const std::string& label,
                      const std::string& value) {
    std::vector<std::string> lines = {title, block, label, value};
    for (int i = 0; i < 16; ++i) lines.push_back("????");
    for (int i = 0; i < 27; ++i) lines.push_back(std::string(37, '0'));
    lines.insert(lines.end(), {std::string(26, 'A'), "1", "16", "16"});
    return SjisLines(lines);
  };
  struct Case {
    const char* name;
    std::string title, block, label, value;
    const char* comment;
    bool fresh;
  };
  const Case cases[] = {
      {"fresh: the block is KABSTART", "別の題", "KABSTART", "名前は？", "ハル", "未使用ファイルです。", true},
      {"used, without a first variable", "別の題", "SECOND", "????", "????", "使用中です。", false},
      {"used, with its first variable", "別の題", "SECOND", "名前は？", "アキ", "名前は？:アキ", false},
      {"a value under an unset label", "別の題", "SECOND", "????", "アキ", "????:アキ", false},
      {"a block that only begins with KABSTART", "", "KABSTARTX", "名前は？", "", "名前は？:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(novel->Path("novel.D02"), slot_file(c.title, c.block, c.label, c.value));
    OnSlots on(novel->dir.path());
    on.slots.DecideDirectory();
    FakeAboutBox box(on.kit);
    kab::engine::NovelState novel_state;
    on.slots.Erase(box, novel_state);
    ASSERT_TRUE(on.slots.eraser_armed());
    box.radio_item = 2;
    on.slots.ShowStatus(box);
    EXPECT_EQ(box.caption, Sjis(c.title));
    EXPECT_EQ(box.comment, Sjis(c.comment));
    EXPECT_EQ(on.slots.extension(), ".D02");
    EXPECT_EQ(on.slots.fresh(), c.fresh);
    EXPECT_FALSE(on.slots.eraser_armed());
  }
}

TEST(ReaderOpening, StatusAfterAReading) {
  auto with_variables = CompileNovel(kVariablesNovel);
  auto without = CompileNovel(kPlainNovel);
  struct Case {
    const CompiledNovel& novel;
    const char* comment;
  };
  const Case cases[] = {{*with_variables, "名前は？:アキ"}, {*without, "使用中です。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    {
      Reader reader;
      reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
      reader.Open(c.novel.kab);
      reader.FormDestroy();
    }
    Reader reader;
    reader.Open(c.novel.kab);
    ASSERT_EQ(reader.kit.shown_boxes.size(), 1u);  // no prompts: not a first start
    EXPECT_EQ(reader.kit.shown_boxes[0].comment, Sjis(c.comment));
  }
}

TEST(ReaderOpening, ChosenSlotIsLoadedAndSaved) {
  auto novel = CompileNovel(kVariablesNovel);
  std::string slot1 = ReadFile(novel->Path("novel.D01"));
  {
    Reader reader;
    reader.kit.responses = {ChooseSlot(3), Type(Sjis("アキ")), Ok()};
    reader.Open(novel->kab);
    EXPECT_EQ(reader.save_slots().extension(), ".D03");
    reader.Button1Click(1);
    reader.FormDestroy();
  }
  EXPECT_EQ(Line(novel->Path("novel.D03"), 2), "SECOND");
  EXPECT_EQ(Line(novel->Path("novel.D03"), 4), Sjis("アキ"));
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), slot1);

  Reader reader;
  std::vector<Seen> seen;
  reader.kit.responses = {[](FakeAboutBox& box) {
                            box.Choose(3);
                            return false;
                          },
                          Capture(seen, Ok())};
  reader.Open(novel->kab);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].comment, Sjis("名前は？:アキ"));
  EXPECT_EQ(reader.kit.shown_boxes.size(), 2u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("つぎアキあお。\n"));
}

// A slot without its file is fresh: the opening goes on to the prompts of a first start.
TEST(ReaderOpening, MissingFirstSlotIsFresh) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::remove(novel->Path("novel.D01"));
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_TRUE(reader.view().novel_open);
  ASSERT_EQ(reader.kit.shown_boxes.size(), 3u);  // the slots, then the two prompts
  EXPECT_EQ(reader.kit.shown_boxes[0].comment, Sjis("未使用ファイルです。"));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
}

// A tab can go away without a close: the reading saved on the way holds the bytes a close writes,
// and the reader goes on with the novel open.
TEST(ReaderOpening, SaveReadingWritesWhatACloseWritesAndKeepsTheNovelOpen) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.kit.responses = {ChooseSlot(3), Type(Sjis("アキ")), Ok()};
  reader.Open(novel->kab);
  reader.Button1Click(1);
  reader.SaveReading();
  std::string saved = ReadFile(novel->Path("novel.D03"));
  EXPECT_EQ(Line(novel->Path("novel.D03"), 2), "SECOND");
  EXPECT_TRUE(reader.view().novel_open);
  reader.FormDestroy();
  EXPECT_EQ(ReadFile(novel->Path("novel.D03")), saved);
}

// Looking at a missing slot makes no file for it.
TEST(ReaderOpening, MissingChosenSlotIsShownFreshAndLeftMissing) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::remove(novel->Path("novel.D02"));
  Reader reader;
  Bytes comment;
  reader.kit.responses = {Do([](FakeAboutBox& box) { box.Choose(2); }), [&](FakeAboutBox& box) {
                            comment = box.comment;
                            box.Choose(1);
                            return true;
                          }};
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(comment, Sjis("未使用ファイルです。"));
  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_EQ(reader.save_slots().extension(), ".D01");
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  reader.FormDestroy();
  EXPECT_FALSE(fs::exists(novel->Path("novel.D02")));
}

TEST(ReaderOpening, PromptsOfAFirstStart) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  std::vector<Seen> seen;
  reader.kit.responses = {Ok(), Capture(seen, Type("")), Capture(seen, Type("ABCDEFGHIJKLMNOPQRST")),
                          Capture(seen, Ok())};
  reader.Open(novel->kab);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].comment, Sjis("名前は？を入力して下さい"));
  EXPECT_EQ(seen[0].edit, Sjis("ハル"));
  EXPECT_EQ(seen[0].focus, "edit");
  EXPECT_EQ(seen[1].comment, Sjis("名前は？を入力して下さい"));  // asked again after an empty edit
  EXPECT_EQ(seen[2].comment, Sjis("好きな色は？を入力して下さい"));
  EXPECT_EQ(seen[2].edit, Sjis("あお"));
  EXPECT_EQ(reader.kit.shown_boxes.size(), 4u);

  const kv::NovelState& state = reader.story_state();
  EXPECT_EQ(state.values[0], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(state.values[1], "????");
  EXPECT_EQ(state.values[2], Sjis("あお"));
  EXPECT_EQ(state.block_name, "START");
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめABCDEFGHIJKLMNOP。\n"));
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
}

TEST(ReaderOpening, NovelWithoutVariablesAsksNothing) {
  auto novel = CompileNovel(kPlainNovel);
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.shown_boxes.size(), 1u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("ここから。\n"));
  EXPECT_EQ(Counter(reader, 'K'), 'B');
}

// The head of the current block runs on a first start, not when a reading left in the middle
// resumes; after the end the novel starts again from its first block, head included.
TEST(ReaderOpening, FirstStartResumeAndRestartAfterTheEnd) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::path slot = novel->Path("novel.D01");
  {
    Reader reader;
    reader.Open(novel->kab);
    EXPECT_TRUE(reader.story_state().flags[1]);
    EXPECT_EQ(Counter(reader, 'K'), 'B');
    reader.FormDestroy();
  }
  EXPECT_EQ(Line(slot, 2), "START");
  EXPECT_EQ(Line(slot, 49), "1");

  Reader reader;
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.shown_boxes.size(), 1u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_EQ(Counter(reader, 'K'), 'B');  // the head did not run again
  for (int page = 0; page < 3; ++page) reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("おわり。\n"));
  EXPECT_FALSE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));
  EXPECT_EQ(Line(slot, 2), "START");
  EXPECT_EQ(Line(slot, 21), std::string(37, '0'));
  EXPECT_EQ(Line(slot, 49), "0");

  reader.kit.open_answers.push_back(novel->kab);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.shown_boxes.size(), 2u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_TRUE(reader.story_state().flags[1]);
  EXPECT_EQ(Counter(reader, 'K'), 'C');  // the head ran: K is not among the counters the end resets
}

TEST(ReaderOpening, SlotFileAsSaved) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
  reader.Open(novel->kab);
  reader.Button1Click(1);
  reader.FormDestroy();

  std::vector<std::string> expected = {"試験", "SECOND", "名前は？", "アキ", "????", "????", "好きな色は？", "あお"};
  for (int i = 0; i < 12; ++i) expected.push_back("????");
  expected.push_back("1" + std::string(36, '0'));
  for (int i = 1; i < 27; ++i) expected.push_back(std::string(37, '0'));
  expected.insert(expected.end(), {"AAAAAAAAAABAAAAAAAAAAAAAAA", "1", "16", "16"});
  ASSERT_EQ(expected.size(), 51u);
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), SjisLines(expected));
}

// The compiler writes .kab and .kaj in lower case; the reader forms .KAB, .KAJ, .D01 and .KA$ and
// finds whatever case the files have, writing into the existing files.
TEST(ReaderOpening, FilesAreFoundWhateverTheirLetterCase) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::rename(novel->Path("novel.kab"), novel->Path("NOVEL.Kab"));
  fs::rename(novel->Path("novel.D01"), novel->Path("novel.d01"));
  fs::rename(novel->Path("novel.D02"), novel->Path("Novel.D02"));
  Reader reader;
  reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
  reader.Open(novel->Path("NOVEL.Kab"));
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめアキ。\n"));
  reader.Button1Click(1);
  reader.FormDestroy();

  EXPECT_EQ(Line(novel->Path("novel.d01"), 2), "SECOND");
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(novel->dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"NOVEL.Kab", "novel.kaj", "novel.d01", "Novel.D02", "novel.D03",
                                          "novel.D04", "novel.txt"}));
}

// A handed novel that another reader holds is refused before anything closes: the open reading
// goes on untouched (not closed, not saved), the reader is told, and 開く keeps its novel.
TEST(ReaderOpening, AHandedNovelAnotherReaderHoldsLeavesTheOpenOneAlone) {
  auto first = CompileNovel(kVariablesNovel);
  auto handed = CompileNovel(kPlainNovel);
  Reader reader;
  reader.Open(first->kab);
  reader.Button1Click(1);
  const std::string saved = ReadFile(first->Path("novel.D01"));
  const Bytes memo = reader.kit.MemoText();
  const std::unique_ptr<kv::NovelLock> other = kab::platform::LockNovel(handed->kab);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(reader.OpenHandedNovel(handed->kab));
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{Sjis("このテキストは他のKABで開かれています")});
  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.MemoText(), memo);
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
  EXPECT_EQ(ReadFile(first->Path("novel.D01")), saved) << "the open reading was closed";
  EXPECT_TRUE(reader.kit.menu_visible[MenuItem::kProject1]);
  // Handing the open novel itself opens it again, as before.
  reader.kit.responses = {[](FakeAboutBox&) { return true; }};
  EXPECT_TRUE(reader.OpenHandedNovel(first->kab));
  EXPECT_EQ(reader.kit.errors.size(), 1u);
  EXPECT_TRUE(reader.view().novel_open);
}

// A novel handed over by a second KAB: the open one is saved before the new one's slot dialog, and
// from then on the handed novel is the command line's, so "開く" (Fixed1) opens it again without a
// file dialog. A name that is no file changes nothing.
TEST(ReaderOpening, HandedNovelReplacesTheOpenOneAsFixed1Would) {
  auto first = CompileNovel(kVariablesNovel);
  auto handed = CompileNovel(kPlainNovel);
  Reader reader;
  reader.Open(first->kab);
  reader.Button1Click(1);

  EXPECT_FALSE(reader.OpenHandedNovel(handed->Path("nothere.kab")));
  EXPECT_FALSE(reader.OpenHandedNovel(handed->dir.path()));
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
  EXPECT_TRUE(reader.kit.menu_visible[MenuItem::kProject1]);

  std::string block_at_dialog;
  reader.kit.responses = {[&](FakeAboutBox&) {
    block_at_dialog = Line(first->Path("novel.D01"), 2);
    return true;
  }};
  EXPECT_TRUE(reader.OpenHandedNovel(handed->kab));
  EXPECT_EQ(block_at_dialog, "SECOND");
  EXPECT_EQ(reader.kit.window_caption, Sjis("無変数(KAB File)"));
  EXPECT_EQ(reader.kit.MemoText(), Sjis("ここから。\n"));
  EXPECT_TRUE(reader.kit.menu_visible[MenuItem::kFixed1]);
  EXPECT_FALSE(reader.kit.menu_visible[MenuItem::kProject1]);

  reader.Fixed1Click();
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_TRUE(reader.kit.open_answers.empty());
  EXPECT_EQ(reader.kit.window_caption, Sjis("無変数(KAB File)"));
}

}  // namespace
}  // namespace kabtest
