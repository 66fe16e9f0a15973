// kabplay --batch reading aids: skip read and skip all over read marks that outlive a recompile of
// an edited novel, auto-advance with "tick", the status words, and marks files that are damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;

// ONE and TWO offer Next, THREE a choice, FOUR a sound effect, FIVE ends the story.
std::vector<std::string> Novel(const std::string& two) {
  return {"TITLE=試験", "#ONE", "　一頁目。", "?END", "TWO", "#TWO", two, "?END", "THREE",
          "#THREE", "　三頁目。", "?000", "左", "FOUR", "?000", "右", "FOUR", "?END",
          "#FOUR", ">WAV=chime.wav", "　四頁目。", "?END", "FIVE", "#FIVE", "　おしまい。", "/"};
}
const char kTwo[] = "　二頁目です。";

class KabplayReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "n");
    fs::create_directories(dir_ / "prog");
    Compile(kTwo);
  }

  void Compile(const std::string& two) {
    kabtest::WriteFile(dir_ / "n" / "t.txt", kabtest::SjisLines(Novel(two)));
    kabtest::RunOptions options;
    options.cwd = dir_ / "n";
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"t.txt"}, options).exit_code, 0);
  }

  kabtest::RunResult Kabplay(const std::string& script) {
    kabtest::RunOptions options;
    options.cwd = dir_.path();
    options.env["KAB_PROGRAM_DIR"] = (dir_ / "prog").string();
    options.env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    options.env["XDG_DATA_HOME"] = (dir_ / "data").string();
    options.stdin_data = "open n/t.kab\nok\n" + script;
    options.timeout = std::chrono::seconds(30);
    return kabtest::Run(kabtest::Program("kabplay"), {"--batch", "--no-sound", "--utf8"}, options);
  }

  // The marks file of the novel: the one file under the data directory.
  fs::path MarksFile() {
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data"))
      if (entry.path().filename() == "t.KAR") return entry.path();
    ADD_FAILURE() << "no read marks were written";
    return {};
  }

  kabtest::TempDir dir_;
};

// What the run printed, shortened: of each "show" the first line of the memo (or "-" for none),
// and the status lines as they stand.
std::vector<std::string> Seen(const std::string& out) {
  std::vector<std::string> seen;
  const std::vector<std::string> lines = kabtest::SplitLines(out, "\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("status: ")) seen.push_back(lines[i]);
    if (lines[i] != "memo:") continue;
    seen.push_back(i + 1 < lines.size() && lines[i + 1].starts_with("|") ? lines[i + 1].substr(1) : "-");
  }
  return seen;
}

using Seen_t = std::vector<std::string>;

TEST_F(KabplayReadingTest, SkipReadPassesWhatWasReadAcrossARecompileOfAnEditedBlock) {
  // Read once to the end: B (右) at the choice.
  kabtest::RunResult first = Kabplay("show\nskip read\nshow\npress 1\npress 1\npress 1\npress 1\nstatus\n");
  EXPECT_EQ(Seen(first.out), (Seen_t{"　一頁目。", "　一頁目。", "status: 既読スキップ　おわり"})) << first.err;
  const std::string marks = kabtest::ReadFile(MarksFile());

  // TWO is written anew: its block moves THREE, FOUR and FIVE in the record file, yet they stay read.
  Compile("　二頁目を書き直した。");
  kabtest::RunResult second =
      Kabplay("skip read\nshow\nstatus\npress 1\nshow\npress 1\nshow\nstatus\nskip off\nstatus\n");
  EXPECT_EQ(Seen(second.out), (Seen_t{"　二頁目を書き直した。", "status: 既読スキップ", "　三頁目。", "　おしまい。",
                                      "status: 既読スキップ　おわり", "status: おわり"}))
      << second.err;
  EXPECT_EQ(second.exit_code, 0);

  // The old TWO stays marked; the new one was read this time.
  const std::string more = kabtest::ReadFile(MarksFile());
  EXPECT_GT(more.size(), marks.size());
  kabtest::RunResult third = Kabplay("skip read\nshow\n");
  EXPECT_EQ(Seen(third.out), (Seen_t{"　三頁目。"}));
}

TEST_F(KabplayReadingTest, SkipAllPassesUnreadPagesStopsAtChoicesAndStaysOnUntilOff) {
  kabtest::RunResult run = Kabplay(
      "skip all\nshow\npress 2\nshow\nskip off\nopen n/t.kab\nok\nshow\npress 1\nshow\nskip sideways\nstatus\n");
  // After the end the novel opens again at its start; with the skip off a press turns one page.
  EXPECT_EQ(Seen(run.out), (Seen_t{"　三頁目。", "　おしまい。", "　一頁目。", kTwo, "status: -"})) << run.err;
  EXPECT_NE(run.err.find("kabplay: ignored (skip is read, all or off): skip sideways"), std::string::npos);
}

// Left on, the skip would pass the page gone back to at once, as it was read: "back" ends it, as
// going back does in the window and in the browser.
TEST_F(KabplayReadingTest, GoingBackEndsTheSkip) {
  kabtest::RunResult run = Kabplay("press 1\nskip all\nshow\nback\nshow\nstatus\npress 1\nback\nshow\n");
  EXPECT_EQ(Seen(run.out), (Seen_t{"　三頁目。", kTwo, "status: -", kTwo})) << run.err;
}

// Pages that run in a circle: the skip ends after its bound with a note, and the script goes on.
TEST_F(KabplayReadingTest, ASkipRoundACircleOfPagesEnds) {
  kabtest::WriteFile(dir_ / "n" / "t.txt", kabtest::SjisLines({"TITLE=輪", "#A", "あ。", "?END", "B", "#B", "い。",
                                                                "?END", "A"}));
  kabtest::RunOptions options;
  options.cwd = dir_ / "n";
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"t.txt"}, options).exit_code, 0);
  kabtest::RunResult run = Kabplay("skip all\nshow\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Seen(run.out), (Seen_t{"あ。"}));  // an even number of pages from A
  EXPECT_EQ(run.err, "kabplay: the skip stopped after 100000 pages\n");
}

TEST_F(KabplayReadingTest, AutoAdvanceWaitsPerCharacterStopsAtAChoiceAndIsOffByDefault) {
  // "　一頁目。" is five characters (ten bytes): 1000 + 5 * 60 ms. "　二頁目です。": 1420 ms.
  kabtest::RunResult run = Kabplay(
      "tick 100000\nshow\nauto on\nstatus\ntick 1299\nshow\ntick 1\nshow\ntick 1420\nshow\ntick 100000\nshow\n"
      "press 1\ntick 1300\nshow\nstatus\n");
  // FOUR's sound effect does not hold it without a sound device.
  EXPECT_EQ(Seen(run.out), (Seen_t{"　一頁目。", "status: オート", "　一頁目。", kTwo, "　三頁目。", "　三頁目。",
                                   "　おしまい。", "status: オート　おわり"}))
      << run.err;
  kabtest::RunResult off = Kabplay("auto on\nauto off\ntick 100000\nshow\ntick x\n");
  EXPECT_EQ(Seen(off.out), (Seen_t{"　一頁目。"}));
  EXPECT_NE(off.err.find("kabplay: ignored (tick takes milliseconds): tick x"), std::string::npos);
}

TEST_F(KabplayReadingTest, TheTemporarySaveShowsInTheStatusUntilThePageTurns) {
  kabtest::RunResult run = Kabplay("status\ntemp\nstatus\npress 1\nstatus\n");
  EXPECT_EQ(Seen(run.out), (Seen_t{"status: -", "status: 一時保存しました", "status: -"}));
  // A temporary save that cannot be written (a directory stands in its place) says so, after the
  // write-error notice.
  fs::remove(dir_ / "n" / "t.KA$");
  fs::create_directory(dir_ / "n" / "t.KA$");
  kabtest::RunResult failed = Kabplay("temp\nshow\nok\nstatus\n");
  EXPECT_NE(failed.out.find("dialog: KABブラウザ Dialog | ユーザーデータ書込み不能\n"), std::string::npos) << failed.out;
  EXPECT_EQ(Seen(failed.out).back(), "status: 一時保存できませんでした");
}

// A sound file above the size limit (sparse) is passed over: the page shows, one line on standard
// error says so, and the status words until the page turns.
TEST_F(KabplayReadingTest, ASoundFileTooLargeIsSkippedWithOneNotice) {
  const fs::path chime = dir_ / "n" / "chime.wav";
  kabtest::WriteFile(chime, "");
  fs::resize_file(chime, (uint64_t(256) << 20) + 1);
  kabtest::RunResult run = Kabplay("press 1\npress 1\npress 2\nshow\nstatus\npress 1\nstatus\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Seen(run.out), (Seen_t{"　四頁目。", "status: 音声ファイルが大きすぎます", "status: おわり"})) << run.out;
  EXPECT_NE(run.out.find("sound: -\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "kabplay: sound not played (larger than 256 MiB): " + fs::canonical(chime).string() + "\n");
}

TEST_F(KabplayReadingTest, ADamagedOrStrangeMarksFileReadsAsNoMarks) {
  ASSERT_EQ(Kabplay("press 1\n").exit_code, 0);
  const fs::path marks = MarksFile();
  const std::string cut = kabtest::ReadFile(marks);
  auto fifo = [&] {
    fs::remove(marks);
    ASSERT_EQ(::mkfifo(marks.c_str(), 0600), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  for (const Case& c : {Case{"cut short", [&] { kabtest::WriteFile(marks, cut.substr(0, cut.size() - 4)); }},
                        Case{"garbage", [&] { kabtest::WriteFile(marks, std::string(5000, '\x83')); }},
                        Case{"a fifo", fifo}}) {
    c.make();
    kabtest::RunResult run = Kabplay("skip read\nshow\n");
    EXPECT_NE(run.exit_code, 128 + 9) << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what;
    // The slot resumes at TWO, which the marks had as read.
    EXPECT_EQ(Seen(run.out), (Seen_t{kTwo})) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
  }
}

// KABVER's value is a version, not an offset: a version that falls inside the first block must not
// end that block there, or an edit past it would leave the edited page read.
TEST_F(KabplayReadingTest, AnEditPastTheVersionsValueMakesThePageUnread) {
  const auto compile = [&](const char* one) {
    kabtest::WriteFile(dir_ / "n" / "t.txt",
                       kabtest::SjisLines({"TITLE=試験", "VERSION=0.5", "#ONE", one, "?END", "TWO", "#TWO",
                                           "　二頁目。", "?END", "ONE"}));
    kabtest::RunOptions options;
    options.cwd = dir_ / "n";
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"t.txt"}, options).exit_code, 0);
  };
  compile("　一頁目。");
  ASSERT_EQ(Kabplay("show\n").exit_code, 0);
  compile("　一頁本。");  // as long as before, the change past the fifth byte
  EXPECT_EQ(Seen(Kabplay("skip read\nshow\n").out), (Seen_t{"　一頁本。"}));
}

// A marks file that stands but cannot be read (here: too big) is left as it is; this reading's marks
// are not written over the ones it may hold.
TEST_F(KabplayReadingTest, AMarksFileThatCannotBeReadIsNotWrittenOver) {
  ASSERT_EQ(Kabplay("press 1\n").exit_code, 0);
  const fs::path marks = MarksFile();
  const std::string big = kabtest::ReadFile(marks) + std::string(5 << 20, '\n');
  kabtest::WriteFile(marks, big);
  ASSERT_EQ(Kabplay("press 1\npress 1\n").exit_code, 0);
  EXPECT_EQ(kabtest::ReadFile(marks), big);
}

// Interactive: s cycles the skip, and a status line tells each change once.
TEST_F(KabplayReadingTest, InteractiveSCyclesTheSkipAndTellsTheStatus) {
  kabtest::RunOptions options;
  options.cwd = dir_.path();
  options.env["KAB_PROGRAM_DIR"] = (dir_ / "prog").string();
  options.env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  options.env["XDG_DATA_HOME"] = (dir_ / "data").string();
  options.stdin_data = "\n\ns\ns\ns\nq\n";  // open, Ok, then read, all, off
  options.timeout = std::chrono::seconds(30);
  kabtest::RunResult run = kabtest::Run(kabtest::Program("kabplay"), {"--no-sound", "n/t.kab"}, options);
  EXPECT_EQ(run.exit_code, 0);
  const size_t read = run.out.find("status: 既読スキップ\n");
  const size_t all = run.out.find("status: 全スキップ\n");
  const size_t off = run.out.find("status: -\n");
  ASSERT_NE(read, std::string::npos) << run.out;
  ASSERT_NE(all, std::string::npos) << run.out;
  ASSERT_NE(off, std::string::npos) << run.out;
  EXPECT_LT(read, all);
  EXPECT_LT(all, off);
  // Skip read stayed on the unread first page; skip all went on to the choice.
  EXPECT_EQ(run.out.find("二頁目"), std::string::npos);
  EXPECT_NE(run.out.find("三頁目。", read), std::string::npos);
  EXPECT_EQ(run.out.find("status:"), read);
}

}  // namespace
