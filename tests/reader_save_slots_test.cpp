// The reader's slots part on the fake host, apart from a reader: a slot saved and read back, the
// temporary save, a missing slot made fresh from the novel's variables, and a save that fails.
#include <gtest/gtest.h>

#include <stdexcept>

#include "reader_fake.h"

namespace kabtest {
namespace {

using kab::engine::NovelState;

// A reading part-way: a title, a block, a variable with its prompt, a flag, a counter, colours.
NovelState AReading() {
  NovelState novel;
  novel.title = Sjis("試験");
  novel.block_name = "SECOND";
  novel.current_offset = 100;  // not at the variable section: the save resumes there
  novel.prompts[0] = Sjis("名前は？");
  novel.values[0] = Sjis("アキ");
  novel.flags[5] = true;
  novel.counters[2] = 'D';
  novel.background = 3;
  novel.text_colour = 7;
  return novel;
}

void ExpectSameSave(const NovelState& got, const NovelState& want) {
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.block_name, want.block_name);
  EXPECT_EQ(got.prompts, want.prompts);
  EXPECT_EQ(got.values, want.values);
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.counters, want.counters);
  EXPECT_EQ(got.background, want.background);
  EXPECT_EQ(got.text_colour, want.text_colour);
}

TEST(ReaderSaveSlots, ASlotSavedIsReadBackAndItsStatusLineTellsOfIt) {
  TempDir dir;
  OnSlots on(dir.path());
  on.slots.DecideDirectory();
  EXPECT_EQ(on.slots.directory(), dir.path().string() + "/");
  const kab::engine::Story story;
  const NovelState saved = AReading();
  ASSERT_TRUE(on.slots.Save(".D03", story, saved));
  EXPECT_TRUE(fs::exists(dir / "novel.D03"));

  NovelState read;
  on.slots.Load(".D03", read);
  ExpectSameSave(read, saved);
  EXPECT_TRUE(read.resume);

  FakeAboutBox box(on.kit);
  box.radio_item = 3;
  on.slots.ShowStatus(box);
  EXPECT_EQ(on.slots.extension(), ".D03");
  EXPECT_FALSE(on.slots.fresh());
  EXPECT_FALSE(on.slots.missing());
  EXPECT_EQ(box.caption, Sjis("試験"));
  EXPECT_EQ(box.comment, Sjis("名前は？:アキ"));
  EXPECT_EQ(on.variables_read, 0);
}

// A slot with no file is fresh, made of the novel's variables, until its first save; the eraser
// writes it fresh at its second press and leaves the variables in the reading.
TEST(ReaderSaveSlots, AMissingSlotIsFreshAndTheEraserWritesItSo) {
  TempDir dir;
  OnSlots on(dir.path());
  on.variables.title = Sjis("試験");
  on.variables.prompts[0] = Sjis("名前は？");
  on.variables.values[0] = Sjis("ハル");
  on.slots.DecideDirectory();
  FakeAboutBox box(on.kit);
  box.radio_item = 2;
  on.slots.ShowStatus(box);
  EXPECT_TRUE(on.slots.missing());
  EXPECT_TRUE(on.slots.fresh());
  EXPECT_EQ(box.caption, Sjis("試験"));
  EXPECT_EQ(box.comment, Sjis("未使用ファイルです。"));
  EXPECT_FALSE(fs::exists(dir / "novel.D02"));

  NovelState novel = AReading();
  novel.values[0] = Sjis("アキ");
  on.slots.Erase(box, novel);
  EXPECT_TRUE(on.slots.eraser_armed());
  EXPECT_FALSE(fs::exists(dir / "novel.D02"));
  on.slots.Erase(box, novel);
  EXPECT_FALSE(on.slots.eraser_armed());
  EXPECT_FALSE(on.slots.missing());
  EXPECT_EQ(novel.values[0], Sjis("ハル"));
  EXPECT_EQ(Lines(ReadFile(dir / "novel.D02")).size(), 50u);
  EXPECT_EQ(box.comment, Sjis("未使用ファイルです。"));
}

// The temporary save is read in the slot's place and the slot in use comes back, even when the
// reading fails; the status words' "saved" is what the last save on the page did.
TEST(ReaderSaveSlots, TheTemporarySave) {
  TempDir dir;
  OnSlots on(dir.path());
  on.slots.DecideDirectory();
  EXPECT_FALSE(on.slots.HasTemporary());
  const kab::engine::Story story;
  const NovelState saved = AReading();
  ASSERT_TRUE(on.slots.Save(kv::SaveSlots::kTemporaryExtension, story, saved));
  EXPECT_TRUE(on.slots.HasTemporary());
  EXPECT_TRUE(fs::exists(dir / "novel.KA$"));

  FakeAboutBox box(on.kit);
  box.radio_item = 4;
  on.slots.ShowStatus(box);
  {
    kv::SaveSlots::ReadingTemporary temporary(on.slots);
    EXPECT_EQ(on.slots.extension(), ".KA$");
    NovelState read;
    on.slots.Load(kv::SaveSlots::kTemporaryExtension, read);
    ExpectSameSave(read, saved);
  }
  EXPECT_EQ(on.slots.extension(), ".D04");
  try {
    kv::SaveSlots::ReadingTemporary temporary(on.slots);
    throw std::runtime_error("a damaged save");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(on.slots.extension(), ".D04");

  EXPECT_EQ(on.slots.temp_saved(), std::nullopt);
  on.slots.NoteTemporarySave(false);
  EXPECT_EQ(on.slots.temp_saved(), false);
  on.slots.ForgetTemporarySave();
  EXPECT_EQ(on.slots.temp_saved(), std::nullopt);
}

// A save that cannot be written says so in the write-error notice and leaves what was there.
TEST(ReaderSaveSlots, AFailedSaveShowsTheNoticeAndLeavesTheOldFile) {
  TempDir dir;
  fs::create_directory(dir / "novel.D01");
  WriteFile(dir / "novel.D01" / "kept", "x");
  OnSlots on(dir.path());
  on.slots.DecideDirectory();
  EXPECT_FALSE(on.slots.Save(".D01", kab::engine::Story(), AReading()));
  ASSERT_EQ(on.kit.shown_boxes.size(), 1u);
  EXPECT_EQ(on.kit.shown_boxes[0].comment, Sjis("ユーザーデータ書込み不能"));
  EXPECT_TRUE(fs::is_directory(dir / "novel.D01"));
  EXPECT_EQ(ReadFile(dir / "novel.D01" / "kept"), "x");
}

}  // namespace
}  // namespace kabtest
