// kabplay --batch: the sample novel played through the reader's handlers from standard input, with
// whole "show" states compared, the slot file written at the end, the modal rules of the about
// boxes, quitting inside a dialog, error reports and UTF-8 mode.
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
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
