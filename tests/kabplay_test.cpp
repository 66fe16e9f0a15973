// kabplay --batch: the sample novel played through the reader's handlers from standard input, with
// whole "show" states compared, the slot file written at the end, the modal rules of the about
// boxes, quitting inside a dialog, error reports and UTF-8 mode. Interactive kabplay on a
// pseudo-terminal: single keys, arrows, and the terminal's mode given back however it ends.
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <csignal>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <thread>
#include <chrono>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Where the reader finds a bare program name: the first executable of PATH.
std::string FindOnPath(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/bin:/usr/bin";
  for (size_t from = 0;;) {
    const size_t colon = path.find(':', from);
    const std::string entry = path.substr(from, colon - from);
    const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return name;
    from = colon + 1;
  }
}

class KabplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(novel_dir());
    fs::create_directories(dir_ / "prog");
    for (const char* name : {"sample.txt", "write_note.sh"})
      fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, novel_dir() / name);
    ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {novel_dir().string()}).exit_code, 0);
    kabtest::RunOptions options;
    options.cwd = novel_dir();
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"sample.txt"}, options).exit_code, 0);
    fresh_slot_ = kabtest::ReadFile(novel_dir() / "sample.D01");
  }

  fs::path novel_dir() const { return dir_ / "novel"; }
  // The novel's directory as the reader names it: the open dialog gives full paths.
  std::string Dir() const { return fs::canonical(novel_dir()).string() + "/"; }

  kabtest::RunResult Kabplay(const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--batch", "--no-sound"});
    kabtest::RunOptions options;
    options.cwd = fs::canonical(dir_.path());
    options.env["KAB_PROGRAM_DIR"] = (dir_ / "prog").string();
    options.env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    // The read marks, kept here and not in the home of whoever runs the tests.
    options.env["XDG_DATA_HOME"] = (dir_ / "data").string();
    options.stdin_data = script;
    return kabtest::Run(kabtest::Program("kabplay"), args, options);
  }

  // A state as "show" prints it, written in UTF-8 with {D} for the novel's directory; raw Shift-JIS
  // unless utf8.
  std::string Expect(const std::string& utf8, bool utf8_mode = false) const {
    std::string text = ReplaceAll(utf8, "{D}", Dir());
    return utf8_mode ? text : Sjis(text);
  }

  kabtest::TempDir dir_;
  std::string fresh_slot_;
};

// The opening of a fresh slot 1 with the name typed (raw bytes) and the cat's name kept.
std::string OpenFreshSlot(const std::string& name_bytes) {
  return "open novel/sample.kab\nok\ntype " + name_bytes + "\nok\nok\n";
}

const char kStartPage[] = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　夏休み、タロウはひとりで祖母の村にやってきた。
| 
|　小さな駅を出ると、蝉の声と草の匂いにつつまれた。
|　線路の向こうの丘の上に、古い鐘がぽつんと見える。
| 
|「あの鐘はね、もう何十年も誰も鳴らしていないんだよ」
|　迎えに来た祖母が、目を細めて言った。
| 
| A: 祖母の家で休む
| B: すぐに丘へ行ってみる
buttons: 2=A 1=B
focus: 2
colours: 16 16
sound: {S}
picture: -
menu: {M}
.
)";

const char kHousePage[] = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　縁側で冷たい麦茶をもらった。
|　祖母は、あの鐘の言い伝えを話してくれた。
| 
|「鐘を鳴らすとね、遠くにいる人に声が届くんだって」
| 
|　タロウは、遠い町で働く母のことを思いうかべた。
|　気がつくと、西の空に雲が出はじめている。
| 
| A: 祖母の傘を借りていく
| B: 手ぶらで出かける
buttons: 2=A 1=B
focus: 2
colours: 16 16
sound: {S}
picture: -
menu: {M}
.
)";

// A page above with its sound and menu lines filled in.
std::string Page(const char* page, const std::string& sound, const std::string& menu) {
  return ReplaceAll(ReplaceAll(page, "{S}", sound), "{M}", menu);
}
const char kMusic[] = "{D}theme.mid";
const char kMenuOpen[] = "Temp1 MID1 WAV1 OTHER1";

const char kNoNovel[] = R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)";

TEST_F(KabplayTest, PlaysTheSampleToItsEndAndSavesTheSlot) {
  // START, the grandmother's house, the umbrella, the cat, the rain under the umbrella, dusk on
  // the hill, the bell rung with the cat, home, and the epilogue that ends the story.
  const std::string script = OpenFreshSlot(Sjis("タロウ")) +
                             "show\npress 2\npress 2\npress 1\npress 2\npress 1\npress 1\npress 1\n"
                             "show\npress 1\nshow\npress 2\npress 1\nshow\npress 1\nshow\npress 1\nshow\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  // The bell's page names a program: without --allow-programs it is not started, and only
  // standard error says so.
  EXPECT_EQ(run.err, "kabplay: program not started (no --allow-programs): " + FindOnPath("sh") + " " +
                         fs::canonical(novel_dir()).string() + "/write_note.sh\n");
  EXPECT_FALSE(fs::exists(novel_dir() / "note.txt"));
  const std::string dusk = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　丘の上に着くと、空は夕焼けに染まっていた。
|　祖母と話しこんでいるうちに、ずいぶん時間がたっていたらしい。
buttons: 1=Next
focus: 1
colours: 10 6
sound: -
picture: -
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  const std::string bell = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　丘の上からは、村じゅうが見わたせた。
|　古い鐘は、太い綱を垂らして静かに下がっている。
| 
|　タロウは綱の前に立った。
| 
| A: 鐘を鳴らす
| B: 深呼吸をする
buttons: 2=A 1=B
focus: 2
colours: 16 16
sound: -
picture: {D}picture.bmp
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  const std::string ring = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　ごうん……。
|　鐘の音が、谷いっぱいに広がっていく。
| 
|　タロウは心の中で、遠い町の母に呼びかけた。
buttons: 1=Next
focus: 1
colours: 16 16
sound: {D}chime.wav
picture: -
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  const std::string ending = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　帰り道、夕方の風がすずしかった。
|　祖母の家へ帰る
buttons: 1=Next
focus: 1
colours: 16 16
sound: -
picture: -
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  // The end record closes the novel; the music of the last page plays on until the window closes.
  const std::string epilogue = R"(caption: 鐘の鳴る丘(KAB File)
memo:
|　その夜、母から電話がかかってきた。
|「今日ね、どこかで鐘の音が聞こえた気がしたの」
| 
|　タロウは受話器をにぎったまま、そっと笑った。
|　　　　　　　　　　　　　　　　　　（おわり）
buttons: 1=開く
focus: -
colours: 16 16
sound: {D}theme.mid
picture: -
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  EXPECT_EQ(run.out, Expect(Page(kStartPage, kMusic, kMenuOpen) + dusk + bell + ring + ending + epilogue));

  // The story's end leaves the first block with resume "0"; flags 1..500 are clear, counters A..C
  // are back at A while D (dusk), K (courage) and M (courage on arrival) keep their values.
  std::vector<std::string> lines = {"鐘の鳴る丘", "START", "あなたの名前は？", "タロウ", "猫の名前は？", "ミケ"};
  for (int i = 0; i < 14; ++i) lines.push_back("????");
  for (int i = 0; i < 27; ++i) lines.push_back(std::string(37, '0'));
  for (const char* line : {"AAACAAAAAADACAAAAAAAAAAAAA", "0", "16", "16"}) lines.push_back(line);
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), kabtest::SjisLines(lines));
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D02"), fresh_slot_);
}

// The bell's page starts its program with --allow-programs, unless kab.ini forbids programs; the
// show output is the same either way.
// The first MIDI page starts the synthesizer: a timidity.cfg in the directory the reader runs in (a
// novel's, often) must not configure it. Seen through strace: no open of a relative "timidity.cfg".
TEST_F(KabplayTest, TheMusicSynthesizerReadsNoConfigurationFromTheCurrentDirectory) {
  const std::optional<fs::path> strace = kabtest::FindOnPath("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh --tests)";
  kabtest::WriteFile(novel_dir() / "timidity.cfg", "dir /tmp\n");
  const fs::path trace = dir_ / "trace.txt";
  kabtest::RunOptions options;
  options.cwd = novel_dir();
  options.env = {{"KAB_PROGRAM_DIR", (dir_ / "prog").string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                 {"XDG_DATA_HOME", (dir_ / "data").string()}, {"SDL_AUDIODRIVER", "dummy"},
                 {"TIMIDITY_CFG", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}};  // no LeakSanitizer under ptrace
  options.stdin_data = "open sample.kab\nok\ntype a\nok\nok\nshow\nquit\n";
  kabtest::RunResult run = kabtest::Run(*strace, {"-f", "-qq", "-e", "trace=open,openat", "-o", trace.string(),
                                                  kabtest::Program("kabplay").string(), "--batch"},
                                        options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.out.find("sound: "), std::string::npos) << run.out;
  const std::string calls = kabtest::ReadFile(trace);
  ASSERT_NE(calls.find("theme.mid"), std::string::npos) << "the music was not opened";
  EXPECT_EQ(calls.find("\"timidity.cfg\""), std::string::npos);
}

TEST_F(KabplayTest, ProgramsStartOnlyWithAllowProgramsAndNotWhenTheSettingsForbid) {
  const std::string script = OpenFreshSlot(Sjis("タロウ")) +
                             "press 2\npress 2\npress 1\npress 2\npress 1\npress 1\npress 1\npress 1\npress 2\npress 1\nshow\n";
  // Each run reads the novel from its fresh slot 1.
  auto play = [&](const std::vector<std::string>& args) {
    kabtest::WriteFile(novel_dir() / "sample.D01", fresh_slot_);
    return Kabplay(script, args);
  };
  const std::string shown = play({}).out;
  ASSERT_NE(shown.find(Sjis("鐘の音が、谷いっぱいに広がっていく。")), std::string::npos) << shown;

  fs::create_directories(dir_ / "config" / "kab");
  kabtest::WriteFile(dir_ / "config" / "kab" / "kab.ini", "[OPTION]\nPROGRAMS=0\n");
  kabtest::RunResult forbidden = play({"--allow-programs"});
  EXPECT_EQ(forbidden.out, shown);
  EXPECT_EQ(forbidden.err, "kabplay: program not started (forbidden by the settings): " + FindOnPath("sh") + " " +
                               fs::canonical(novel_dir()).string() + "/write_note.sh\n");
  EXPECT_FALSE(fs::exists(novel_dir() / "note.txt"));

  fs::remove(dir_ / "config" / "kab" / "kab.ini");
  kabtest::RunResult allowed = play({"--allow-programs"});
  EXPECT_EQ(allowed.out, shown);
  EXPECT_EQ(allowed.err, "");
  // The program is not waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(novel_dir() / "note.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(novel_dir() / "note.txt"));
}

// A novel whose directory's path is over 255 bytes (nested directories of 100-byte names): the
// program record's "%P%" reaches the program whole, as one argument.
TEST_F(KabplayTest, AProgramInADeepDirectoryGetsItsWholePath) {
  fs::path deep = dir_.path();
  for (char letter : {'a', 'b', 'c'}) deep /= std::string(100, letter);
  fs::create_directories(deep);
  kabtest::WriteFile(deep / "deep.txt", kabtest::SjisLines({"TITLE=深い", "#P1", "一", ">sh %P%note.sh", "?END", "P1"}));
  // It tells the path it was started by, written whole before it is there to be read.
  kabtest::WriteFile(deep / "note.sh",
                     "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$0\" > \"$d/note.tmp\" && mv \"$d/note.tmp\" \"$d/note.txt\"\n");
  kabtest::RunOptions options;
  options.cwd = deep;
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"deep.txt"}, options).exit_code, 0);
  const std::string script = fs::canonical(deep / "note.sh").string();
  ASSERT_GT(script.size(), 255u);

  kabtest::RunResult run = Kabplay("open " + (deep / "deep.kab").string() + "\nok\nshow\nquit\n", {"--allow-programs"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("|" + Sjis("一") + "\n"), std::string::npos) << run.out;
  // The program is not waited for.
  const fs::path note = deep / "note.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(note) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(note)) << "note.sh did not run within 10 s";
  const std::string started_as = kabtest::ReadFile(note);
  EXPECT_GT(started_as.size(), 255u);
  EXPECT_TRUE(started_as.ends_with("/" + std::string(100, 'c') + "/note.sh\n")) << started_as;
}

TEST_F(KabplayTest, ClosingInTheMiddleSavesThePageToResume) {
  // End of input on the second page runs FormDestroy: the slot names HOUSE and resumes there, and
  // the next run, without prompts, shows that page again with its head not carried out twice.
  kabtest::RunResult first = Kabplay(OpenFreshSlot(Sjis("タロウ")) + "press 2\n");
  EXPECT_EQ(first.exit_code, 0);
  std::string slot = kabtest::ReadFile(novel_dir() / "sample.D01");
  EXPECT_EQ(slot.substr(0, slot.find("\r\n", slot.find("\r\n") + 2) + 2), kabtest::SjisLines({"鐘の鳴る丘", "HOUSE"}));
  EXPECT_NE(slot.find("\r\nAAABAAAAAAAAAAAAAAAAAAAAAA\r\n1\r\n16\r\n16\r\n"), std::string::npos);

  kabtest::RunResult second = Kabplay("open novel/sample.kab\nshow\nok\nshow\nquit\nshow\n");
  EXPECT_EQ(second.exit_code, 0);
  const std::string dialog = R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | あなたの名前は？:タロウ
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)";
  EXPECT_EQ(second.out, Expect(dialog + Page(kHousePage, kMusic, kMenuOpen)));
  EXPECT_NE(kabtest::ReadFile(novel_dir() / "sample.D01").find("\r\nAAABAAAAAAAAAAAAAAAAAAAAAA\r\n1\r\n"),
            std::string::npos);
}

TEST_F(KabplayTest, AboutBoxesIgnoreWhatTheyDoNotOffer) {
  // In the slot dialog the main window's commands and a slot beyond 4 or the edit box do nothing;
  // in the prompt the slot commands do nothing. Outside any box the box commands, the disabled
  // temporary save, Fixed1 (no novel on the command line) and a hidden button do nothing either.
  const std::string script =
      "slot 2\nerase\ntype x\nok\ntemp\nopentemp\nopen\npress 2\nshow\n"
      "open novel/sample.kab\nshow\npress 1\ntemp\nopentemp\nsound mid\nopen novel/sample.kab\nopen\n"
      "type x\nslot 5\nslot 0\nshow\nok\n"
      "slot 2\nerase\npress 1\nshow\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  const std::string slot_dialog = R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | 未使用ファイルです。
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)";
  const std::string prompt = R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | あなたの名前は？を入力して下さい
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)";
  EXPECT_EQ(run.out, Expect(std::string(kNoNovel) + slot_dialog + slot_dialog + prompt));
  EXPECT_FALSE(fs::exists(novel_dir() / "sample.KA$"));
  // The ignored commands are noted on standard error, one line each.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 20);
  // Quitting inside the prompt leaves the slot as it was: the opening never finished.
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), fresh_slot_);
}

TEST_F(KabplayTest, QuitOrEndOfInputInsideADialogEndsTheProgram) {
  // In the last prompt too: the answers so far are not taken and the story does not begin.
  for (const char* script : {"open novel/sample.kab\nquit\nshow\n", "open novel/sample.kab\nok\n",
                             "open novel/sample.kab\nok\ntype a\nquit\nok\nok\nshow\n",
                             "open novel/sample.kab\nok\nok\nquit\nshow\n", "open novel/sample.kab\nok\nok\n"}) {
    SCOPED_TRACE(script);
    kabtest::RunResult run = Kabplay(script);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), fresh_slot_);
  }
}

TEST_F(KabplayTest, QuitInTheSlotDialogOfTheNextNovelKeepsTheFinalSave) {
  // Opening a novel closes the one being read, with its save, before the slot dialog asks; quitting
  // there ends the program at once and leaves that save as it is.
  const std::string script = OpenFreshSlot(Sjis("タロウ")) + "press 2\nopen novel/sample.kab\nquit\nshow\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::string saved = kabtest::SjisLines({"鐘の鳴る丘", "HOUSE", "あなたの名前は？", "タロウ"});
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01").substr(0, saved.size()), saved);
}

TEST_F(KabplayTest, EraserAndAnotherSlotInTheSlotDialog) {
  ASSERT_EQ(Kabplay(OpenFreshSlot(Sjis("タロウ")) + "press 2\nquit\n").exit_code, 0);
  // One press warns; choosing another slot disarms; two presses erase slot 1, whose status then
  // reads unused, and Ok asks for the name again.
  const std::string script =
      "open novel/sample.kab\nerase\nshow\nslot 2\nshow\nslot 1\nerase\nerase\nshow\nok\nshow\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  const std::string box = R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | {C}
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)";
  std::string expected;
  for (const char* comment : {"初期化(OKならもう一度消去を押す)", "未使用ファイルです。", "未使用ファイルです。",
                              "あなたの名前は？を入力して下さい"})
    expected += ReplaceAll(box, "{C}", comment);
  EXPECT_EQ(run.out, Expect(expected));
  // The eraser writes the compiler's fresh file without its second colour line.
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), fresh_slot_.substr(0, fresh_slot_.size() - 4));
}

TEST_F(KabplayTest, SoundSwitchesMusicPauseAndTemporarySave) {
  // The end of the music is followed by its pause and replay. Unticking MID1 stops the music;
  // ticked again, it stays silent while the pages name the same music. The temporary save on the
  // house page comes back after the reader has moved on, and an opening starts the page's music.
  const std::string script = OpenFreshSlot(Sjis("タロウ")) +
                             "musicend\nshow\nsound mid\nshow\nsound mid\npress 2\ntemp\npress 2\nopentemp\nshow\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Expect(Page(kStartPage, kMusic, kMenuOpen) + Page(kStartPage, "-", "Temp1 WAV1 OTHER1") +
                            Page(kHousePage, kMusic, "Temp1 Opentmp1 MID1 WAV1 OTHER1")));
  EXPECT_TRUE(fs::exists(novel_dir() / "sample.KA$"));
}

TEST_F(KabplayTest, WriteErrorNoticeWaitsForOk) {
  // A temporary save that cannot replace what is in its place shows the notice as a modal box; the
  // menu goes on as if the save had succeeded. End of input inside the notice still closes the
  // novel with its save.
  fs::create_directory(novel_dir() / "sample.KA$");
  const std::string script = OpenFreshSlot(Sjis("タロウ")) + "temp\npress 1\nshow\nok\ntemp\n";
  kabtest::RunResult run = Kabplay(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Expect(ReplaceAll(Page(kStartPage, "-", "Temp1 MID1 WAV1 OTHER1"), "colours:",
                                       "dialog: KABブラウザ Dialog | ユーザーデータ書込み不能\ncolours:")));
  std::string slot = kabtest::ReadFile(novel_dir() / "sample.D01");
  EXPECT_EQ(slot.substr(0, slot.find("\r\n", slot.find("\r\n") + 2) + 2), kabtest::SjisLines({"鐘の鳴る丘", "START"}));
}

TEST_F(KabplayTest, ErrorReportsAndTheNovelOfTheCommandLine) {
  // A picture that is no picture ends the page with the general error report; the buttons of the
  // page before stay, and so does its music. The novel named on the command line opens with "open"; "open PATH" is not
  // offered then.
  kabtest::WriteFile(novel_dir() / "picture.bmp", "GIF89a not a bitmap");
  const std::string script = "open novel/other.kab\nopen\nok\nok\nok\n"
                             "press 1\npress 1\npress 1\npress 1\nshow\n";
  kabtest::RunResult run = Kabplay(script, {"novel/sample.kab"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string failed = R"(error: {D}picture.bmp: not a picture (a Windows bitmap or PNG file)
caption: 鐘の鳴る丘(KAB File)
memo:
buttons: 1=Next
focus: 1
colours: 16 16
sound: {D}theme.mid
picture: -
menu: Temp1 MID1 WAV1 OTHER1
.
)";
  EXPECT_EQ(run.out, Expect(failed));

  // With no novel named, 開く without any "open PATH" before is a cancelled open dialog.
  kabtest::RunResult cancelled = Kabplay("press 1\nshow\n");
  EXPECT_EQ(cancelled.out, Expect(kNoNovel));
}

TEST_F(KabplayTest, Utf8ModeConvertsOutputAndTypedText) {
  kabtest::RunResult run = Kabplay("open novel/sample.kab\r\nok\r\ntype タロウ\r\nok\r\nok\r\nshow\r\n", {"--utf8"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Expect(Page(kStartPage, kMusic, kMenuOpen), true));
  // A text without a Shift-JIS form is refused and noted; the prompt stays up.
  kabtest::RunResult refused = Kabplay("open novel/sample.kab\nslot 2\nok\ntype 🙂\nshow\n", {"--utf8"});
  EXPECT_EQ(refused.out, Expect(R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | あなたの名前は？を入力して下さい
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)", true));
  EXPECT_EQ(refused.err, "kabplay: ignored (the text has no Shift-JIS form): type 🙂\n");
}

TEST_F(KabplayTest, CommandLineUsageAndRefusals) {
  const std::string usage =
      "usage: kabplay [--no-sound] [NOVEL]\n"
      "       kabplay --batch [--no-sound] [--utf8] [--allow-programs] [NOVEL]\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--batch", "-h", "--bogus"}, 0, usage, ""},
      {{"--batch", "--bogus"}, 2, "", "kabplay: unknown option --bogus\n" + usage},
      {{"--batch", "a.kab", "b.kab"}, 2, "", "kabplay: only one novel can be named\n" + usage},
      {{"--utf8"}, 2, "", "kabplay: --utf8 is for --batch; the terminal always reads UTF-8\n"},
      {{"--allow-programs"}, 2, "", "kabplay: --allow-programs is for --batch; the terminal asks before each program\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    kabtest::RunResult run = kabtest::Run(kabtest::Program("kabplay"), c.args);
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // An empty first argument names no novel; the next one does, so "open" opens it.
  kabtest::RunResult run = Kabplay("open\nshow\n", {"", "novel/sample.kab"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Expect(R"(caption: KABブラウザ (16bit ver.)
memo:
buttons: 1=開く
focus: -
dialog: 鐘の鳴る丘 | 未使用ファイルです。
colours: 16 16
sound: -
picture: -
menu: MID1 WAV1 OTHER1
.
)"));
}

}  // namespace

namespace {

std::optional<std::string> ReadState(kabtest::PipedProcess& child) {
  return child.ReadUntil("\n.\n", std::chrono::milliseconds(30000));
}

// kabplay with a pseudo-terminal for its standard input and output, as a person's terminal runs
// it. The test keeps the terminal's own end open, to read the mode kabplay leaves it in.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const fs::path& cwd, const std::map<std::string, std::string>& env) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) return;
    std::vector<std::string> strings = {kabtest::Program("kabplay").string()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& a : strings) argv.push_back(a.data());
    for (std::string& e : environment) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string dir = cwd.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(terminal_, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal_, fd);
      ::close(master_);
      ::close(terminal_);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
  }

  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Reads until text appears after what an earlier wait found; false after five seconds without it.
  bool WaitFor(const std::string& text) {
    for (int turn = 0; turn < 500; ++turn) {
      if (const size_t at = out_.find(text, seen_); at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      pollfd fd = {master_, POLLIN, 0};
      if (::poll(&fd, 1, 10) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n > 0) out_.append(chunk, size_t(n));
    }
    return false;
  }
  // The terminal's mode as kabplay left it.
  tcflag_t LocalModes() const {
    termios mode{};
    ::tcgetattr(terminal_, &mode);
    return mode.c_lflag;
  }
  // waitpid's status.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

 private:
  int master_ = -1, terminal_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string out_;
  size_t seen_ = 0;
};

class KabplayTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "novel");
    kabtest::WriteFile(dir_ / "novel" / "keys.txt",
                       "TITLE=keys\r\nVERSION=1.00\r\n%1=name?,Haru\r\n"
                       "#START\r\nhello %1\r\n?000\r\none\r\nONE\r\n?000\r\ntwo\r\nTWO\r\n?END\r\n"
                       "#ONE\r\npage one\r\n?END\r\nSTART\r\n#TWO\r\npage two\r\n?END\r\nSTART\r\n");
    kabtest::RunOptions options;
    options.cwd = dir_ / "novel";
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"keys.txt"}, options).exit_code, 0);
  }
  std::unique_ptr<TerminalRun> Start() {
    return std::make_unique<TerminalRun>(
        std::vector<std::string>{"--no-sound", "novel/keys.kab"}, dir_.path(),
        std::map<std::string, std::string>{{"KAB_PROGRAM_DIR", (dir_ / "prog").string()},
                                           {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                           {"LC_ALL", "C.UTF-8"}, {"TERM", "dumb"}});
  }
  kabtest::TempDir dir_;
};

// Each key acts without Enter: Enter opens, the slot dialog takes Enter as Ok, the name prompt is a
// typed line with the terminal's own echo, the arrows (in either of a terminal's two spellings and
// with a modifier) move the focus, Space presses it, ? lists the keys, q quits with the save.
TEST_F(KabplayTerminalTest, SingleKeysAndArrows) {
  auto run = Start();
  ASSERT_TRUE(run->WaitFor("[開く] \r\n> ")) << run->out();
  EXPECT_EQ(run->LocalModes() & (ICANON | ECHO), 0u) << "key mode";
  run->Type("\r");
  ASSERT_TRUE(run->WaitFor("Enter = Ok, q = quit: ")) << run->out();
  run->Type("\r");
  ASSERT_TRUE(run->WaitFor("Answer (Enter keeps \"Haru\", Ctrl-D quits): ")) << run->out();
  EXPECT_NE(run->LocalModes() & ICANON, 0u) << "a typed line";
  run->Type("Taro\r");
  ASSERT_TRUE(run->WaitFor("Taro\r\n")) << run->out();  // echoed by the terminal
  ASSERT_TRUE(run->WaitFor("hello Taro\r\n")) << run->out();
  const struct {
    const char* keys;
    const char* row;
  } moves[] = {{"", "[*A] [B] \r\n> "},         {"\x1b[C", "[A] [*B] \r\n> "}, {"\x1b[C", "[A] [*B] \r\n> "},
               {"\x1bOD", "[*A] [B] \r\n> "},    {"\x1b[D", "[*A] [B] \r\n> "}, {"\x1b[1;2C", "[A] [*B] \r\n> "}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.row);
    run->Type(move.keys);
    ASSERT_TRUE(run->WaitFor(move.row)) << run->out();
  }
  run->Type(" ");
  ASSERT_TRUE(run->WaitFor("page two\r\n")) << run->out();
  // PageUp lists the backlog and Backspace (DEL, as terminals send it) goes back a page.
  run->Type("\x1b[5~");
  ASSERT_TRUE(run->WaitFor("── backlog ──\r\n")) << run->out();
  run->Type("\x7f");
  ASSERT_TRUE(run->WaitFor("hello Taro\r\n")) << run->out();
  run->Type("?");
  ASSERT_TRUE(run->WaitFor("?\r\nKeys (each acts at once):\r\n")) << run->out();
  ASSERT_TRUE(run->WaitFor("  ?            this help\r\n")) << run->out();
  for (const char* line : {"  Enter Space  press the button in focus", "  ← →          move the focus",
                           "  a .. f       choose that choice", "  l            backlog", "  p            back one page",
                           "  s            skip read pages", "  q            quit"})
    EXPECT_NE(run->out().find(line), std::string::npos) << line;
  run->Type("q");
  const int status = run->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run->LocalModes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_NE(kabtest::ReadFile(dir_ / "novel" / "keys.D01").find("Taro"), std::string::npos);
}

// On a terminal, u turns auto-advance on: a page that offers only Next turns by itself once its
// wait has passed, with no key typed, and the status says so; a choice holds it.
TEST_F(KabplayTerminalTest, AutoAdvanceTurnsAPageWithoutAKey) {
  auto run = Start();
  ASSERT_TRUE(run->WaitFor("[開く] \r\n> ")) << run->out();
  run->Type("\r");
  ASSERT_TRUE(run->WaitFor("Enter = Ok, q = quit: ")) << run->out();
  run->Type("\r");
  ASSERT_TRUE(run->WaitFor("Answer (Enter keeps \"Haru\", Ctrl-D quits): ")) << run->out();
  run->Type("\r");
  ASSERT_TRUE(run->WaitFor("[*A] [B] \r\n> ")) << run->out();
  run->Type("a");
  ASSERT_TRUE(run->WaitFor("page one\r\n")) << run->out();
  ASSERT_TRUE(run->WaitFor("> ")) << run->out();
  run->Type("u");
  ASSERT_TRUE(run->WaitFor("status: オート\r\n")) << run->out();
  // 1000 ms and 60 ms for each of the page's 8 characters at the default speed.
  ASSERT_TRUE(run->WaitFor("hello Haru\r\n")) << run->out();
  ASSERT_TRUE(run->WaitFor("[*A] [B] \r\n> ")) << run->out();
  run->Type("q");
  const int status = run->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// However kabplay is ended, the terminal gets its mode back, and the signal then takes its course:
// Ctrl-C typed on the terminal, a termination request, the terminal hanging up.
TEST_F(KabplayTerminalTest, TheTerminalsModeComesBackOnADeadlySignal) {
  const struct {
    const char* label;
    const char* typed;  // or sent, when empty
    int signal;
  } ways[] = {{"Ctrl-C", "\x03", SIGINT}, {"kill", "", SIGTERM}, {"hang-up", "", SIGHUP}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    auto run = Start();
    ASSERT_TRUE(run->WaitFor("[開く] \r\n> ")) << run->out();
    ASSERT_EQ(run->LocalModes() & (ICANON | ECHO), 0u);
    if (*way.typed != '\0') run->Type(way.typed);
    else ::kill(run->pid(), way.signal);
    const int status = run->Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal) << status;
    EXPECT_EQ(run->LocalModes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  }
}

}  // namespace

// Two readers of one novel: while one has it open (here in its slot dialog), a second is told so
// through the general error report and opens nothing, so it neither shows nor saves the slots and
// its clean-up cannot take the first one's save from under it. Once the first has gone, the novel
// opens again.
TEST_F(KabplayTest, ASecondReaderOfTheNovelIsToldAndOpensNothing) {
  kabtest::RunOptions options;
  options.cwd = fs::canonical(dir_.path());
  options.env["KAB_PROGRAM_DIR"] = (dir_ / "prog").string();
  options.env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
  options.env["XDG_DATA_HOME"] = (dir_ / "data").string();
  fs::create_directories(dir_ / "run");
  kabtest::PipedProcess first(kabtest::Program("kabplay"), {"--batch", "--no-sound", "--utf8"}, options);
  ASSERT_TRUE(first.Send("open novel/sample.kab\nshow\n"));
  std::optional<std::string> state = ReadState(first);
  ASSERT_TRUE(state);
  ASSERT_NE(state->find("dialog: 鐘の鳴る丘 | 未使用ファイルです。"), std::string::npos) << *state;

  options.stdin_data = "open novel/sample.kab\nshow\nquit\n";
  kabtest::RunResult second =
      kabtest::Run(kabtest::Program("kabplay"), {"--batch", "--no-sound", "--utf8"}, options);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(second.out.starts_with("error: このテキストは他のKABで開かれています\ncaption: KABブラウザ (16bit ver.)\n")) << second.out;
  EXPECT_EQ(second.out.find("dialog:"), std::string::npos) << second.out;

  first.CloseInput();
  EXPECT_EQ(first.Wait().exit_code, 0);
  kabtest::RunResult third = kabtest::Run(kabtest::Program("kabplay"), {"--batch", "--no-sound", "--utf8"}, options);
  EXPECT_EQ(third.out.find("error:"), std::string::npos) << third.out;
}

// A FIFO in the place of a slot file (or of any file of the novel) is refused at once, with the
// general error report, instead of waiting for a writer for good.
TEST_F(KabplayTest, AFifoInThePlaceOfASlotDoesNotHang) {
  fs::remove(novel_dir() / "sample.D01");
  ASSERT_EQ(::mkfifo((novel_dir() / "sample.D01").c_str(), 0600), 0);
  kabtest::RunResult run = Kabplay("open novel/sample.kab\nshow\nquit\n", {"--utf8"});
  EXPECT_EQ(run.exit_code, 0);
  // The slot dialog comes up with the slot marked unreadable, so that another can be chosen.
  EXPECT_NE(run.out.find("\ndialog:  | 読み込めないファイルです。\n"), std::string::npos) << run.out;
}

// Interactive kabplay writes to a person's terminal: a control sequence in the novel's title (here
// one that retitles the terminal) shows escaped in the captions and the slot dialog, never raw.
TEST_F(KabplayTest, InteractiveShowsTheNovelsControlBytesEscaped) {
  std::string source = kabtest::ReadFile(novel_dir() / "sample.txt");
  const std::string title = Sjis("TITLE=鐘の鳴る丘");
  ASSERT_NE(source.find(title), std::string::npos);
  source.replace(source.find(title), title.size(), Sjis("TITLE=鐘") + "\x1B]0;owned\x07" + Sjis("の鳴る丘"));
  {
    std::ofstream out(novel_dir() / "evil.txt", std::ios::binary);
    out << source;
  }
  kabtest::RunOptions options;
  options.cwd = novel_dir();
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"evil.txt"}, options).exit_code, 0);
  options.cwd = fs::canonical(dir_.path());
  options.env["KAB_PROGRAM_DIR"] = (dir_ / "prog").string();
  options.env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  options.env["XDG_DATA_HOME"] = (dir_ / "data").string();
  options.stdin_data = "\n\n\n\nr\n";
  kabtest::RunResult run = kabtest::Run(kabtest::Program("kabplay"), {"--no-sound", "novel/evil.kab"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x07'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("┌ 鐘^[]0;owned^Gの鳴る丘\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("── 鐘^[]0;owned^Gの鳴る丘(KAB File) ──\n"), std::string::npos) << run.out;
}

// A bare program name is the novel's own file when the novel directory holds it, else the one on
// PATH; a file of that name in the reader's current directory is never the one started.
TEST_F(KabplayTest, ABareProgramNameIsLookedForInTheNovelDirectoryNotTheCurrentOne) {
  std::string source = kabtest::ReadFile(novel_dir() / "sample.txt");
  const std::string record = ">sh %P%write_note.sh";
  ASSERT_NE(source.find(record), std::string::npos);
  source.replace(source.find(record), record.size(), ">kabtool %P%write_note.sh");
  kabtest::WriteFile(novel_dir() / "sample.txt", source);
  kabtest::RunOptions options;
  options.cwd = novel_dir();
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"sample.txt"}, options).exit_code, 0);
  fresh_slot_ = kabtest::ReadFile(novel_dir() / "sample.D01");
  fs::create_directories(dir_ / "config" / "kab");
  kabtest::WriteFile(dir_ / "config" / "kab" / "kab.ini", "[OPTION]\nPROGRAMS=0\n");
  const std::string script = OpenFreshSlot(Sjis("タロウ")) +
                             "press 2\npress 2\npress 1\npress 2\npress 1\npress 1\npress 1\npress 1\npress 2\npress 1\nshow\n";
  auto tool = [](const fs::path& file) {
    kabtest::WriteFile(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all);
  };
  const std::string note = " " + fs::canonical(novel_dir()).string() + "/write_note.sh\n";
  tool(dir_ / "kabtool");  // the current directory of the run
  kabtest::RunResult here_only = Kabplay(script, {"--allow-programs"});
  EXPECT_EQ(here_only.err.find("kabtool"), std::string::npos) << here_only.err;

  tool(novel_dir() / "kabtool");
  kabtest::WriteFile(novel_dir() / "sample.D01", fresh_slot_);
  kabtest::RunResult beside = Kabplay(script, {"--allow-programs"});
  EXPECT_EQ(beside.err, "kabplay: program not started (forbidden by the settings): " +
                            fs::canonical(novel_dir()).string() + "/kabtool" + note);
}

// ----- Backlog and going back -----

namespace {

// A novel of its own, compiled beside the sample; its slot dialog is the only box.
void CompileNovel(const fs::path& dir, const std::string& name, const std::vector<std::string>& lines) {
  kabtest::WriteFile(dir / (name + ".txt"), kabtest::SjisLines(lines));
  kabtest::RunOptions options;
  options.cwd = dir;
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {name + ".txt"}, options).exit_code, 0);
}

// Interactive kabplay in dir on a small novel whose first page offers A (to 三, then 四) and B (to
// 四), given keys one a line.
kabtest::RunResult PlayMiniInteractively(const fs::path& dir, const std::string& keys) {
  CompileNovel(dir / "novel", "mini",
               {"TITLE=小さな話", "#P1", "一行目", "?000", "甲", "P2", "?000", "乙", "P3", "?END",
                "#P2", "三", "?END", "P3", "#P3", "四", "?END", "P1"});
  kabtest::RunOptions options;
  options.cwd = fs::canonical(dir);
  options.env["KAB_PROGRAM_DIR"] = (dir / "prog").string();
  options.env["XDG_CONFIG_HOME"] = (dir / "config").string();
  options.stdin_data = keys;
  return kabtest::Run(kabtest::Program("kabplay"), {"--no-sound", "novel/mini.kab"}, options);
}

}  // namespace

// Oldest first, each page's lines after "|", the caption pressed after it after "> " (none for the
// current page), "-" between pages, "." at the end; nothing read yet is the "." alone.
TEST_F(KabplayTest, BacklogListsThePagesReadWithTheCaptionsPressed) {
  CompileNovel(novel_dir(), "mini",
               {"TITLE=小さな話", "#P1", "一行目", "二行目", "?000", "甲", "P2", "?000", "乙", "P3", "?END",
                "#P2", "三", "?END", "P3", "#P3", "四", "?END", "P1"});
  kabtest::RunResult run = Kabplay("backlog\nopen novel/mini.kab\nok\nbacklog\npress 2\npress 1\nbacklog\n", {"--utf8"});
  EXPECT_EQ(run.out, Expect(R"(.
|一行目
|二行目
| 
| A: 甲
| B: 乙
.
|一行目
|二行目
| 
| A: 甲
| B: 乙
> A
-
|三
> Next
-
|四
.
)", true));
  EXPECT_EQ(run.err, "");
}

// Back shows the page gone back to exactly as it was shown, and undoes what the pages after it did
// to the story (choice A of the first page raises a counter): the close and the temporary save
// save the state gone back to, as if those pages had never been read.
TEST_F(KabplayTest, BackShowsThePageAsItWasAndTheSavesKeepTheStateGoneBackTo) {
  ASSERT_EQ(Kabplay(OpenFreshSlot(Sjis("タロウ")) + "quit\n").exit_code, 0);
  const std::string at_start = kabtest::ReadFile(novel_dir() / "sample.D01");
  kabtest::WriteFile(novel_dir() / "sample.D01", fresh_slot_);

  kabtest::RunResult run =
      Kabplay(OpenFreshSlot(Sjis("タロウ")) + "show\npress 2\nshow\npress 1\nback\nshow\nback\nshow\nback\ntemp\nquit\n");
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> shows;
  for (size_t from = 0, end; (end = run.out.find("\n.\n", from)) != std::string::npos; from = end + 3)
    shows.push_back(run.out.substr(from, end + 3 - from));
  ASSERT_EQ(shows.size(), 4u) << run.out;
  EXPECT_NE(shows[0], shows[1]);
  EXPECT_EQ(shows[2], shows[1]);
  EXPECT_EQ(shows[3], shows[0]);
  EXPECT_EQ(run.err, "kabplay: ignored (there is no page to go back to): back\n");
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), at_start);
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.KA$"), at_start);
}

// The backlog keeps the last 250 pages and going back takes 100 steps, no more: after 105 turns
// (on the 106th page) 100 steps reach the 6th page, and after 299 turns 100 of 120 steps are taken.
TEST_F(KabplayTest, BacklogKeeps250PagesAndBackGoes100PagesBack) {
  std::vector<std::string> source = {"TITLE=長い話"};
  for (int n = 1; n <= 300; ++n)
    source.insert(source.end(), {"#P" + std::to_string(n), std::to_string(n), "?END", "P" + std::to_string(n % 300 + 1)});
  CompileNovel(novel_dir(), "long", source);
  const std::string fresh = kabtest::ReadFile(novel_dir() / "long.D01");
  auto play = [&](int turns, int backs) {
    kabtest::WriteFile(novel_dir() / "long.D01", fresh);  // each play from the first page
    std::string script = "open novel/long.kab\nok\n";
    for (int i = 0; i < turns; ++i) script += "press 1\n";
    for (int i = 0; i < backs; ++i) script += "back\n";
    return Kabplay(script + "backlog\n");
  };
  auto pages = [](int first, int last) {
    std::string listed;
    for (int n = first; n < last; ++n) listed += "|" + std::to_string(n) + "\n> Next\n-\n";
    return listed + "|" + std::to_string(last) + "\n.\n";
  };
  kabtest::RunResult short_run = play(105, 100);
  EXPECT_EQ(short_run.out, pages(1, 6));
  EXPECT_EQ(short_run.err, "");

  kabtest::RunResult run = play(299, 120);
  EXPECT_EQ(run.out, pages(51, 200));
  std::string ignored;
  for (int i = 0; i < 20; ++i) ignored += "kabplay: ignored (there is no page to go back to): back\n";
  EXPECT_EQ(run.err, ignored);
}

// Interactive: 1 to 6 choose by place from the left, as in the window; a place with no choice says so.
TEST_F(KabplayTest, InteractiveDigitsChooseByPlace) {
  kabtest::RunResult run = PlayMiniInteractively(dir_.path(), "\n\n3\n2\n");
  EXPECT_EQ(run.exit_code, 0);
  const size_t none = run.out.find("There is no choice 3.\n");
  ASSERT_NE(none, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("──\n四\n", none), std::string::npos) << run.out;
}

// Interactive: "t" says what the temporary save did; one that cannot be written (a directory in its
// place) is not reported as saved after the write-error notice.
TEST_F(KabplayTest, InteractiveTemporarySaveSaysWhatItDid) {
  kabtest::RunResult saved = PlayMiniInteractively(dir_.path(), "\n\nt\nq\n");
  EXPECT_NE(saved.out.find("Saved temporarily.\n"), std::string::npos) << saved.out;
  fs::remove(dir_ / "novel" / "mini.KA$");
  fs::create_directory(dir_ / "novel" / "mini.KA$");
  kabtest::RunResult failed = PlayMiniInteractively(dir_.path(), "\n\nt\n\nq\n");
  EXPECT_NE(failed.out.find("The temporary save was not written.\n"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.out.find("Saved temporarily."), std::string::npos) << failed.out;
}

// Interactive: the letters only ever choose, so "b" never shows the history: "h" and "l" list the
// backlog on any page without choosing, "b" chooses B where it stands and is no choice elsewhere;
// "p" goes back and says when it cannot.
TEST_F(KabplayTest, InteractiveListsTheBacklogAndGoesBack) {
  kabtest::RunResult run = PlayMiniInteractively(dir_.path(), "\n\nh\nb\nl\nh\nb\np\np\n");
  EXPECT_EQ(run.exit_code, 0);
  const size_t first = run.out.find("── backlog ──\n");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_LT(first, run.out.find("──\n四\n")) << "h at the choice page lists, and does not choose";
  const std::string backlog = "── backlog ──\n一行目\n \n A: 甲\n B: 乙\n  → B\n·\n四\n── now ──\n";
  const size_t listed = run.out.find(backlog);
  ASSERT_NE(listed, std::string::npos) << run.out;
  const size_t listed_again = run.out.find(backlog, listed + backlog.size());
  ASSERT_NE(listed_again, std::string::npos) << run.out;
  const size_t no_b = run.out.find("There is no choice B.\n", listed_again);
  ASSERT_NE(no_b, std::string::npos) << run.out;
  const size_t back = run.out.find("──\n一行目\n", no_b);
  EXPECT_NE(back, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("There is no page to go back to.\n", back), std::string::npos) << run.out;
}
