// The reader's core on the fake host: a short novel opened, read through its choices to the end.
#include <gtest/gtest.h>

#include "reader_fake.h"

namespace kabtest {
namespace {

TEST(ReaderSmoke, OpensReadsAndEnds) {
  auto novel = CompileNovel({"TITLE=試験", "%1=名前は？,ハル", "#START", "!001", "こんにちは%1。",
                             "?000", "右へ", "RIGHT", "?001", "左へ", "LEFT", "?END", "#RIGHT",
                             "右です。", "/", "#LEFT", "左です。", "/"});
  Reader reader;
  reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("こんにちはアキ。\n \n A: 右へ\n B: 左へ\n"));
  EXPECT_EQ(reader.kit.Buttons(), "2=A 1=B");
  EXPECT_EQ(reader.kit.focus, 2);
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("左です。\n"));
  EXPECT_FALSE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));
  std::string slot = ReadFile(novel->Path("novel.D01"));
  EXPECT_NE(slot.find("\r\nSTART\r\n"), std::string::npos);
}

// With nothing scripted the fake stands in for a front, as in the benchmarks and the fuzz target:
// every box closes with Ok, a prompt left empty gets an answer instead of coming back for ever, and
// any file shows as a picture of the size given.
TEST(ReaderSmoke, UnscriptedBoxesCloseWithOkAndAnswerAnEmptyPrompt) {
  auto novel = CompileNovel({"%1=名前は？,", "#START", ">BMP=any.bmp", "こんにちは%1。", "/"});
  WriteFile(novel->Path("any.bmp"), "");
  Reader reader;
  reader.kit.any_picture = {{30, 20}};
  reader.Open(novel->kab);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.shown_boxes.size(), 2u);
  EXPECT_EQ(reader.kit.MemoText(), Sjis("こんにちはx。\n"));
  EXPECT_EQ(reader.kit.client_width, 30);
  EXPECT_EQ(reader.kit.client_height, 20);
}

}  // namespace
}  // namespace kabtest
