// The reader's backlog and going back on the fake host: the story state, the page and its
// colours as they were, the music and the picture again without the programs, and where a reading
// starts and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_fake.h"

namespace kabtest {
namespace {

using Lines = std::vector<Bytes>;

// What going back must give again: the story state and what the page shows.
struct Seen {
  kv::NovelState novel;
  std::string memo, buttons;
  kv::Rgb background, text_colour;
};

Seen Look(const Reader& reader) {
  return {reader.story_state(), reader.kit.MemoText(), reader.kit.Buttons(), reader.kit.background,
          reader.kit.text_colour};
}

void ExpectSame(const Seen& now, const Seen& then) {
  EXPECT_EQ(now.novel.block_name, then.novel.block_name);
  EXPECT_EQ(now.novel.current_offset, then.novel.current_offset);
  EXPECT_EQ(now.novel.flags, then.novel.flags);
  EXPECT_EQ(now.novel.counters, then.novel.counters);
  EXPECT_EQ(now.novel.values, then.novel.values);
  EXPECT_EQ(now.novel.background, then.novel.background);
  EXPECT_EQ(now.novel.text_colour, then.novel.text_colour);
  EXPECT_EQ(now.memo, then.memo);
  EXPECT_EQ(now.buttons, then.buttons);
  EXPECT_EQ(now.background, then.background);
  EXPECT_EQ(now.text_colour, then.text_colour);
}

// The backlog as "lines > pressed" per page.
std::vector<std::string> Pages(const kv::Backlog& backlog) {
  std::vector<std::string> out;
  for (const kv::BacklogPage& page : backlog.pages()) {
    std::string text;
    for (const Bytes& line : page.lines) text += line + "|";
    out.push_back(text + "> " + page.pressed);
  }
  return out;
}
std::vector<std::string> Pages(const Reader& reader) { return Pages(reader.backlog()); }

// P2's head sets flag 1 and raises counter K, its body colours the page; P3's head sets flag 2.
const std::vector<std::string> kThreePages = {
    "TITLE=試験", "%1=名前は？,ハル",
    "#P1", "一%1", "?END", "P2",
    "#P2", "!001", "!K+", ">COL=02", ">FCL=07", "二", "?000", "甲", "P3", "?000", "乙", "P3", "?END",
    "#P3", "!002", "三", "?END", "P1"};

TEST(ReaderBacklog, GoingBackGivesThePageAndTheStateAsTheyWere) {
  auto novel = CompileNovel(kThreePages);
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_FALSE(reader.kit.menu_enabled[kv::MenuItem::kBack1]);
  const Seen first = Look(reader);
  reader.Button1Click(1);
  const Seen second = Look(reader);
  EXPECT_TRUE(reader.kit.menu_enabled[kv::MenuItem::kBack1]);
  reader.Button1Click(2);  // A
  EXPECT_EQ(Pages(reader), (std::vector<std::string>{Sjis("一ハル|> Next"), Sjis("二| | A: 甲| B: 乙|> A"),
                                                     Sjis("三|> ")}));
  reader.GoBack();
  {
    SCOPED_TRACE("back to P2");
    ExpectSame(Look(reader), second);
    EXPECT_EQ(Pages(reader), (std::vector<std::string>{Sjis("一ハル|> Next"), Sjis("二| | A: 甲| B: 乙|> ")}));
  }
  reader.GoBack();
  {
    // Flag 1, counter K and the colours of P2 are undone; the page starts in the default colours.
    SCOPED_TRACE("back to P1");
    ExpectSame(Look(reader), first);
    EXPECT_FALSE(reader.story_state().flags[1]);
    EXPECT_EQ(Pages(reader), std::vector<std::string>{Sjis("一ハル|> ")});
    EXPECT_FALSE(reader.kit.menu_enabled[kv::MenuItem::kBack1]);
  }
  reader.GoBack();
  SCOPED_TRACE("nothing before the first page");
  ExpectSame(Look(reader), first);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  // The pages read on from there follow the state gone back to.
  reader.Button1Click(1);
  ExpectSame(Look(reader), second);
}

// The part alone: pages and steps move together, going back takes two pages and a step, and the
// end of a reading ends the steps but keeps the pages.
TEST(ReadingHistory, PagesAndStepsMoveTogether) {
  kv::ReadingHistory history;
  kv::NovelState state;
  for (int page = 1; page <= 3; ++page) {
    state.block_name = "P" + std::to_string(page);
    history.Pressed("Next");
    history.PageBegins(state);
    history.PageShown({"page " + std::to_string(page)});
  }
  ASSERT_TRUE(history.CanGoBack());
  EXPECT_EQ(history.GoBack().block_name, "P2");
  // P2 is run again from there and shown anew; its press is still to come.
  history.PageShown({"page 2"});
  EXPECT_EQ(Pages(history.pages()), (std::vector<std::string>{"page 1|> Next", "page 2|> "}));
  EXPECT_EQ(history.steps(), 2u);
  history.EndSteps();
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_EQ(history.pages().pages().size(), 2u);
  history.StartReading();
  EXPECT_TRUE(history.pages().pages().empty());
}

// A view of the backlog appends by its page numbers while no rewrite comes between: a page turned
// is one page more, the 251st drops the oldest, and going back or a new reading is a rewrite.
TEST(ReaderBacklog, PagesAreNumberedAsTheyComeAndGoingBackIsARewrite) {
  auto novel = CompileNovel(kThreePages);
  Reader reader;
  reader.Open(novel->kab);
  const kv::Backlog& backlog = reader.backlog();
  const uint64_t rewrites = backlog.rewrites();
  const uint64_t first = backlog.first_number();
  EXPECT_EQ(backlog.end_number(), first + 1);
  for (size_t turns = 1; turns < kv::Backlog::kMaxPages + 5; ++turns) reader.Button1Click(1);
  EXPECT_EQ(backlog.pages().size(), kv::Backlog::kMaxPages);
  EXPECT_EQ(backlog.first_number(), first + 5);
  EXPECT_EQ(backlog.end_number(), first + kv::Backlog::kMaxPages + 5);
  EXPECT_EQ(backlog.rewrites(), rewrites) << "a page turned is no rewrite";
  reader.GoBack();
  EXPECT_GT(backlog.rewrites(), rewrites);
  const uint64_t after_back = backlog.rewrites();
  reader.Open(novel->kab);
  EXPECT_GT(backlog.rewrites(), after_back);
  EXPECT_EQ(backlog.pages().size(), 1u);
}

TEST(ReaderBacklog, GoingBackPlaysThePagesMusicAndPictureAgainButNotItsPrograms) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", ">BMP=picture.bmp", ">%P%tool.sh", "一", "?END", "P2",
                             "#P2", ">WAV=chime.wav", "二", "?END", "P1"});
  WriteFile(novel->Path("theme.mid"), "MThd");
  WriteFile(novel->Path("chime.wav"), "RIFF");
  WriteFile(novel->Path("picture.bmp"), "BM");
  WriteFile(novel->Path("tool.sh"), "#!/bin/sh\n");
  Reader reader;
  reader.kit.any_picture = {100, 80};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  ASSERT_EQ(reader.kit.started.size(), 1u);
  reader.Button1Click(1);
  EXPECT_FALSE(reader.kit.graphic_shown);
  EXPECT_TRUE(reader.view().player_file.ends_with("/chime.wav"));
  reader.GoBack();
  EXPECT_EQ(reader.kit.MemoText(), Sjis("一\n"));
  EXPECT_TRUE(reader.kit.graphic_shown);
  EXPECT_TRUE(reader.view().shown_picture.ends_with("/picture.bmp"));
  EXPECT_TRUE(reader.view().player_file.ends_with("/theme.mid"));
  EXPECT_TRUE(reader.kit.playing);
  EXPECT_EQ(reader.kit.started.size(), 1u);
  EXPECT_EQ(reader.kit.asked.size(), 1u);
  EXPECT_EQ(reader.kit.not_started.size(), 0u);
  // Read on, the page's programs are the reader's to agree to again.
  reader.Button1Click(1);
  reader.Button1Click(1);
  EXPECT_EQ(reader.kit.started.size(), 2u);
}

// With the caption pressed goes the text of that choice as the page showed it (variables put in),
// for a history to say what was chosen; "Next" without a choice of its own has none, and going back
// takes both off the page gone back to.
TEST(ReaderBacklog, ThePressKeepsTheChoicesTextAsShown) {
  auto novel = CompileNovel({"TITLE=試験", "%1=名前は？,ハル",
                             "#P1", "一", "?END", "P2",
                             "#P2", "二", "?000", "%1と行く", "P3", "?000", "乙", "P3", "?END",
                             "#P3", "三", "?000", "ひとつだけ", "P4", "?END",
                             "#P4", "四", "?END", "P1"});
  Reader reader;
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  reader.Button1Click(1);  // Next
  reader.Button1Click(2);  // A
  reader.Button1Click(1);  // Next on the one choice
  auto pressed = [&] {
    std::vector<std::string> out;
    for (const kv::BacklogPage& page : reader.backlog().pages()) out.push_back(page.pressed + "=" + page.pressed_text);
    return out;
  };
  EXPECT_EQ(pressed(), (std::vector<std::string>{"Next=", Sjis("A=ハルと行く"), Sjis("Next=ひとつだけ"), "="}));
  reader.GoBack();
  reader.GoBack();
  EXPECT_EQ(pressed(), (std::vector<std::string>{"Next=", "="}));
  reader.Button1Click(1);  // B
  EXPECT_EQ(pressed(), (std::vector<std::string>{"Next=", Sjis("B=乙"), "="}));
}

// A reading ends at the end of the story, and one starts at an opening and at the temporary save's:
// there is no going back across either, and the pages read before stay only until the next starts.
TEST(ReaderBacklog, NoGoingBackAcrossTheEndOfTheStoryOrAnOpening) {
  auto novel = CompileNovel({"#P1", "一", "?END", "P2", "#P2", "二", "?END", "P3", "#P3", "おわり", "/"});
  struct Case {
    const char* name;
    std::function<void(Reader&)> cross;
    std::vector<std::string> pages_then;  // the backlog once crossed
    bool open_after;
  };
  const std::vector<Case> cases = {
      {"the end of the story", [](Reader& r) { r.Button1Click(1); },
       {Sjis("一|> Next"), Sjis("二|> Next"), Sjis("おわり|> ")}, false},
      {"the temporary save opened", [](Reader& r) {
         r.Temp1Click();
         r.Opentmp1Click();
       },
       {Sjis("二|> ")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader;
    reader.Open(novel->kab);
    reader.Button1Click(1);
    c.cross(reader);
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_EQ(Pages(reader), c.pages_then);
    EXPECT_FALSE(reader.menu_state().back_enabled);
    const std::string memo = reader.kit.MemoText();
    reader.GoBack();
    EXPECT_EQ(reader.kit.MemoText(), memo);
    EXPECT_EQ(reader.view().novel_open, c.open_after);
    EXPECT_EQ(Pages(reader), c.pages_then);
  }
  // The next opening starts the backlog afresh.
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.backlog().pages().size(), 1u);
  EXPECT_FALSE(reader.menu_state().back_enabled);
}

}  // namespace
}  // namespace kabtest
