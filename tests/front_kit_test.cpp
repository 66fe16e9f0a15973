// The front kit over a recording host, the fake host's widgets and a player whose ends of play
// the test queues, on novels the compiler made: the handler wrapper, the closing guard of the modal
// boxes and of the open dialog, the final save's notice at the end, the ends of play (waiting while
// a handler runs, taken at once by the music pause, dropped once the program is ending), the
// reading controls (skip, auto-advance, going back) and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <stdexcept>

#include "fronts/kit/command_line.h"
#include "fronts/kit/front_kit.h"
#include "fronts/kit/settings_file.h"
#include "reader_fake.h"

namespace kabtest {
namespace {

namespace kit = kab::reader::kit;

class HostBox;

// The front's side: each showing of a box runs answer as its modal loop (unset: Ok) and records
// the box's comment; the clock moves 50 ms at every turn of messages.
class TestHost : public kit::FrontHost {
 public:
  std::unique_ptr<kv::AboutBox> CreateAboutBox() override;
  std::optional<fs::path> ChooseNovel() override { return choose ? choose() : std::nullopt; }
  void ShowError(BytesView text) override { errors.emplace_back(text); }
  void ProcessMessages() override {
    tick += 50;
    if (during_messages) during_messages();
  }
  uint32_t TickCount() override { return tick; }
  int ScreenWidth() const override { return 640; }
  int ScreenHeight() const override { return 480; }
  void StartProgram(const fs::path&, const std::vector<Bytes>&) override {}
  void HandlersUnwound() override { ++unwound; }

  kit::FrontKit* kit = nullptr;
  std::function<bool(HostBox&)> answer;
  std::function<std::optional<fs::path>()> choose;
  std::function<void()> during_messages;
  std::vector<Bytes> shown;
  std::vector<Bytes> errors;
  int unwound = 0;
  uint32_t tick = 1000;
};

class HostBox : public kv::AboutBox {
 public:
  explicit HostBox(TestHost& host) : host_(host) {}
  void SetCaption(BytesView) override {}
  void SetComment(BytesView text) override { comment_ = Bytes(text); }
  void SetEditVisible(bool visible) override { edit_ = visible; }
  void SetEditText(BytesView text) override { text_ = Bytes(text); }
  Bytes EditText() const override { return text_; }
  void SetRadioVisible(bool visible) override { radio_ = visible; }
  void SetRadioItem(int item) override { item_ = item; }
  int RadioItem() const override { return item_; }
  void SetEraseVisible(bool) override {}
  void SetClientHeight(int) override {}
  void FocusOk() override {}
  void FocusEdit() override {}
  bool ShowModal() override {
    return host_.kit->RunModal(*this, [&] {
      host_.shown.push_back(comment_);
      return host_.answer ? host_.answer(*this) : true;
    });
  }
  bool edit_visible() const { return edit_; }
  bool radio_visible() const { return radio_; }

 private:
  TestHost& host_;
  Bytes comment_, text_;
  bool edit_ = false, radio_ = false;
  int item_ = 1;
};

std::unique_ptr<kv::AboutBox> TestHost::CreateAboutBox() { return std::make_unique<HostBox>(*this); }

// Player1 whose ends of play the test queues; a delivery inside a delivery is a fault.
class QueuedPlayer : public kab::reader::NotifyingPlayer {
 public:
  void SetFileName(const fs::path&) override {}
  void Open() override {}
  void SetNotify(bool) override {}
  void Play() override { ++plays; }
  void Close() override {}
  void SetWakeup(std::function<void()>) override {}
  bool DeliverNotifications(const std::function<void(kv::PlayResult)>& handler) override {
    EXPECT_FALSE(delivering) << "Player1Notify ran inside the player's own delivery";
    delivering = true;
    const bool any = !queued.empty();
    for (; !queued.empty(); queued.pop_front()) handler(queued.front());
    delivering = false;
    return any;
  }
  bool IsSilent() const override { return true; }

  std::deque<kv::PlayResult> queued;
  bool delivering = false;
  int plays = 0;
};

// A front made of the kit: the fake host's widgets, the queued player and the real files.
struct KitFront {
  FakeHost widgets;
  TestHost host;
  QueuedPlayer player;
  kit::FrontKit kit{host, {widgets, widgets, widgets, widgets, widgets}, player, widgets.storage};
  TempDir program_dir;

  KitFront() {
    host.kit = &kit;
    kit.RunHandler([&] { kit.reader().FormCreate(program_dir.path(), std::nullopt); });
  }
  // Project1Click on path; every box answered with Ok.
  bool Open(const fs::path& path) {
    host.choose = [path] { return path; };
    return kit.RunHandler([&] { kit.reader().Project1Click(); });
  }
  // The music has played to its end.
  void MusicEnds() {
    player.queued.push_back(kv::PlayResult::kSuccessful);
    kit.PlayEnded();
  }
};

TEST(FrontKit, RunHandlerCountsTheDepthAndCatchesWhatEscapes) {
  KitFront f;
  std::vector<int> depths;
  EXPECT_TRUE(f.kit.RunHandler([&] {
    depths.push_back(f.kit.depth());
    f.kit.RunHandler([&] { depths.push_back(f.kit.depth()); });
  }));
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  EXPECT_EQ(f.kit.depth(), 0);

  // An error that escapes is the general error report, and the program goes on.
  EXPECT_TRUE(f.kit.RunHandler([] { throw std::runtime_error("no room on the disk"); }));
  EXPECT_EQ(f.host.errors, std::vector<Bytes>{"no room on the disk"});
  EXPECT_FALSE(f.kit.closing());

  // ApplicationClosing in an inner handler: the event loop is left once the outer one has returned.
  int unwound_inside = -1;
  EXPECT_FALSE(f.kit.RunHandler([&] {
    f.kit.RunHandler([] { throw kv::ApplicationClosing{}; });
    unwound_inside = f.host.unwound;
  }));
  EXPECT_EQ(unwound_inside, 0);
  EXPECT_EQ(f.host.unwound, 1);
  EXPECT_TRUE(f.kit.closing());

  // Once the program is ending nothing runs.
  bool ran = false;
  EXPECT_FALSE(f.kit.RunHandler([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(FrontKit, ClosingGuardOfAModalBox) {
  struct Case {
    const char* label;
    bool ending;       // the program is ending before the box comes up
    bool edit, radio;  // what the box shows
    bool quit_inside;  // the reader quits (or the window closes) while it is up
    bool loop_runs;
    std::optional<bool> result;  // nullopt: ApplicationClosing
  };
  const Case cases[] = {
      {"a notice, Ok", false, false, false, false, true, true},
      {"the slot dialog, Ok", false, false, true, false, true, true},
      {"quit inside a notice", false, false, false, true, true, std::nullopt},
      {"quit inside a prompt", false, true, false, true, true, std::nullopt},
      {"a notice while ending", true, false, false, false, false, true},
      {"a prompt while ending", true, true, false, false, false, std::nullopt},
      {"the slot dialog while ending", true, false, true, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KitFront f;
    if (c.ending) f.kit.MarkClosing();
    HostBox box(f.host);
    box.SetEditVisible(c.edit);
    box.SetRadioVisible(c.radio);
    bool ran = false;
    auto loop = [&] {
      ran = true;
      if (c.quit_inside) f.kit.MarkClosing();
      return !c.quit_inside;
    };
    if (c.result) {
      EXPECT_EQ(f.kit.RunModal(box, loop), *c.result);
    } else {
      EXPECT_THROW(f.kit.RunModal(box, loop), kv::ApplicationClosing);
    }
    EXPECT_EQ(ran, c.loop_runs);
  }
}

TEST(FrontKit, QuittingInTheOpenDialogLeavesTheOpenNovelAsItIs) {
  auto novel = CompileNovel(kVariablesNovel);
  KitFront f;
  ASSERT_TRUE(f.Open(novel->kab));
  ASSERT_TRUE(f.kit.reader().view().novel_open);
  const std::string slot = ReadFile(novel->Path("novel.D01"));
  const size_t boxes = f.host.shown.size();
  f.host.choose = [&]() -> std::optional<fs::path> {
    f.kit.MarkClosing();
    return novel->kab;
  };
  EXPECT_FALSE(f.kit.RunHandler([&] { f.kit.reader().Project1Click(); }));
  // Not closed, so not saved, and no slot dialog.
  EXPECT_TRUE(f.kit.reader().view().novel_open);
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), slot);
  EXPECT_EQ(f.host.shown.size(), boxes);
}

TEST(FrontKit, TheFinalSavesNoticeWaitsUnlessTheProgramIsEnding) {
  struct Case {
    const char* label;
    bool ending;       // as after quitting inside a box
    bool quit_inside;  // the reader quits inside the notice
    size_t notices;
  };
  const Case cases[] = {
      {"ending", true, false, 0},
      {"not ending", false, false, 1},
      {"quit inside the notice", false, true, 1},
  };
  const Bytes notice = Sjis("ユーザーデータ書込み不能");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto novel = CompileNovel(kVariablesNovel);
    KitFront f;
    ASSERT_TRUE(f.Open(novel->kab));
    // The slot cannot be replaced any more.
    fs::remove(novel->Path("novel.D01"));
    fs::create_directory(novel->Path("novel.D01"));
    if (c.ending) f.kit.MarkClosing();
    f.host.shown.clear();
    f.host.answer = [&](HostBox&) {
      if (c.quit_inside) f.kit.MarkClosing();
      return !c.quit_inside;
    };
    f.kit.Finish();
    EXPECT_EQ(f.host.shown, std::vector<Bytes>(c.notices, notice));
    EXPECT_FALSE(f.kit.reader().view().novel_open);
    EXPECT_TRUE(f.kit.closing());
    EXPECT_EQ(f.host.errors, std::vector<Bytes>{});
  }
}

// P1 plays music; P2 names the same music, which goes on, and shows a picture, which lets messages
// through while the page is built.
std::unique_ptr<CompiledNovel> MusicNovel(FakeHost& widgets) {
  auto novel = CompileNovel({"#P1", ">BGM=theme.mid", "一", "?END", "P2",  //
                             "#P2", ">BGM=theme.mid", ">BMP=picture.bmp", "二", "?END", "P1"});
  WriteFile(novel->Path("theme.mid"), "MThd");
  WriteFile(novel->Path("picture.bmp"), "BM");
  widgets.pictures["picture.bmp"] = {100, 100};
  return novel;
}

TEST(FrontKit, AnEndOfPlayBetweenHandlersPausesAndPlaysAgain) {
  KitFront f;
  auto novel = MusicNovel(f.widgets);
  ASSERT_TRUE(f.Open(novel->kab));
  ASSERT_EQ(f.player.plays, 1);
  f.MusicEnds();
  EXPECT_EQ(f.widgets.busy_log, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.player.plays, 2);
}

TEST(FrontKit, AnEndOfPlayDuringAPageWaitsForTheHandler) {
  KitFront f;
  auto novel = MusicNovel(f.widgets);
  ASSERT_TRUE(f.Open(novel->kab));
  std::vector<bool> busy_in_page;
  f.host.during_messages = [&] {
    f.host.during_messages = nullptr;
    f.MusicEnds();
    busy_in_page = f.widgets.busy_log;
  };
  f.kit.RunHandler([&] { f.kit.reader().Button1Click(1); });
  EXPECT_EQ(busy_in_page, std::vector<bool>{});
  EXPECT_EQ(f.widgets.MemoText(), Sjis("二\n"));
  EXPECT_EQ(f.widgets.busy_log, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.player.plays, 2);
}

TEST(FrontKit, TheMusicPauseTakesAnEndOfPlayAtOnce) {
  KitFront f;
  auto novel = MusicNovel(f.widgets);
  ASSERT_TRUE(f.Open(novel->kab));
  // A second end while the pause waits is handed over at once, and the reader ignores it.
  size_t left_queued = 99;
  f.host.during_messages = [&] {
    f.host.during_messages = nullptr;
    f.MusicEnds();
    left_queued = f.player.queued.size();
  };
  f.MusicEnds();
  EXPECT_EQ(left_queued, 0u);
  EXPECT_EQ(f.widgets.busy_log, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.player.plays, 2);
}

TEST(FrontKit, AnEndOfPlayOnceTheProgramIsEndingIsDropped) {
  KitFront f;
  auto novel = MusicNovel(f.widgets);
  ASSERT_TRUE(f.Open(novel->kab));
  f.kit.MarkClosing();
  f.MusicEnds();
  EXPECT_EQ(f.widgets.busy_log, std::vector<bool>{});
  EXPECT_EQ(f.player.plays, 1);
}

// ----- The command line -----

// Three pages offering only Next, in a circle: a skip of all pages passes each.
const std::vector<std::string> kNextPages = {"#P1", "一。", "?END", "P2", "#P2", "二。", "?END", "P3",
                                              "#P3", "三。", "?END", "P1"};

bool StatusHas(const kv::Reader& reader, kv::Message word) {
  return reader.view().status.find(kv::MessageText(word)) != Bytes::npos;
}

TEST(ReadingControls, GoingBackEndsTheChosenSkipAndNotTheHeldKeys) {
  auto novel = CompileNovel(kNextPages);
  KitFront f;
  ASSERT_TRUE(f.Open(novel->kab));
  kit::ReadingControls& reading = f.kit.reading();
  f.kit.RunHandler([&] { f.kit.reader().Button1Click(1); });
  ASSERT_EQ(f.widgets.MemoText(), Sjis("二。\n"));

  reading.ChooseSkip(kv::SkipMode::kAll);
  EXPECT_TRUE(StatusHas(f.kit.reader(), kv::Message::kStatusSkipAll));
  // Left on, the skip would pass the page gone back to at once.
  reading.GoBack();
  EXPECT_EQ(f.widgets.MemoText(), Sjis("一。\n"));
  EXPECT_EQ(reading.chosen_skip(), kv::SkipMode::kOff);
  EXPECT_EQ(reading.skip_in_force(), kv::SkipMode::kOff);
  EXPECT_FALSE(StatusHas(f.kit.reader(), kv::Message::kStatusSkipAll));
  EXPECT_FALSE(reading.SkipStep());

  // A held key skips read pages, or all of them as the settings say, and only once held a while:
  // the key may be the start of a shortcut. Its release, not a going back, ends it.
  reading.HoldSkip(true);
  EXPECT_EQ(reading.skip_in_force(), kv::SkipMode::kRead);
  reading.SetHeldSkipsAll(true);
  EXPECT_EQ(reading.skip_in_force(), kv::SkipMode::kAll);
  EXPECT_FALSE(reading.SkipStep());
  EXPECT_EQ(f.widgets.MemoText(), Sjis("一。\n"));
  f.kit.RunHandler([&] { f.kit.reader().Button1Click(1); });
  reading.GoBack();
  EXPECT_EQ(reading.skip_in_force(), kv::SkipMode::kAll);
  reading.HoldSkip(false);
  EXPECT_EQ(reading.skip_in_force(), kv::SkipMode::kOff);

  // A chosen skip steps at once, through the kit's handlers.
  reading.ChooseSkip(kv::SkipMode::kAll);
  EXPECT_TRUE(reading.SkipStep());
  EXPECT_EQ(f.widgets.MemoText(), Sjis("二。\n"));
  f.kit.MarkClosing();
  EXPECT_FALSE(reading.SkipStep());
  EXPECT_EQ(f.widgets.MemoText(), Sjis("二。\n"));
}

TEST(ReadingControls, MenuItemsTheCyclingKeyAndTheSettings) {
  KitFront f;
  kit::ReadingControls& reading = f.kit.reading();
  using Mode = kv::SkipMode;
  reading.CycleSkip();
  EXPECT_EQ(reading.chosen_skip(), Mode::kRead);
  reading.CycleSkip();
  EXPECT_EQ(reading.chosen_skip(), Mode::kAll);
  reading.CycleSkip();
  EXPECT_EQ(reading.chosen_skip(), Mode::kOff);
  // A menu's item chosen again turns its skip off; the other item takes its place.
  reading.ToggleSkip(Mode::kRead);
  EXPECT_EQ(reading.skip_in_force(), Mode::kRead);
  reading.ToggleSkip(Mode::kAll);
  EXPECT_EQ(reading.skip_in_force(), Mode::kAll);
  reading.ToggleSkip(Mode::kAll);
  EXPECT_EQ(reading.skip_in_force(), Mode::kOff);

  // The settings' three reading keys, taken and kept; the speed lives in the reader alone.
  kab::reader::settings::ReaderSettings given;
  given.auto_advance = true;
  given.auto_speed = 250;
  given.skip_all = true;
  reading.ApplySettings(given);
  EXPECT_EQ(f.kit.reader().auto_speed(), 250);
  EXPECT_TRUE(f.kit.reader().auto_advance());
  EXPECT_TRUE(StatusHas(f.kit.reader(), kv::Message::kStatusAuto));
  kab::reader::settings::ReaderSettings kept;
  reading.KeepIn(kept);
  EXPECT_EQ(kept, given);
  reading.ToggleAutoAdvance();
  reading.SetAutoSpeed(0);
  reading.KeepIn(kept);
  EXPECT_FALSE(kept.auto_advance);
  EXPECT_EQ(kept.auto_speed, 0);
}

struct Parsed {
  bool no_sound = false, batch = false;
  std::optional<int> slot;
  std::optional<std::string> novel;
};

// A program with a flag, an option with a value and, when strict, kabplay's rule for a second novel.
std::optional<kit::CommandLineEnd> Read(const std::vector<std::string>& args, Parsed& parsed, bool strict = false) {
  kit::CommandLineRules rules{"prog", "usage: prog [NOVEL]\n", {kit::Flag("--batch", parsed.batch)}, {}, {}};
  rules.options.push_back({"--slot", true, [&](const std::string& value) -> std::optional<std::string> {
                             if (value != "1" && value != "2") return "--slot takes 1 or 2";
                             parsed.slot = value[0] - '0';
                             return std::nullopt;
                           }});
  if (strict) {
    rules.further_argument = [](const std::string& argument,
                                std::optional<fs::path>& novel) -> std::optional<std::string> {
      if (!novel->empty()) return "only one novel can be named";
      novel = argument;
      return std::nullopt;
    };
  }
  std::vector<const char*> argv = {"prog"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  kit::CommandLine line;
  std::optional<kit::CommandLineEnd> end = kit::ReadCommandLine(rules, int(argv.size()), argv.data(), line);
  parsed.no_sound = line.no_sound;
  if (line.novel) parsed.novel = line.novel->string();
  return end;
}

TEST(FrontKitCommandLine, OptionsAndTheNovel) {
  struct Case {
    std::vector<std::string> args;
    bool strict;
    bool no_sound, batch;
    std::optional<int> slot;
    std::optional<std::string> novel;
  };
  const Case cases[] = {
      {{}, false, false, false, std::nullopt, std::nullopt},
      {{"--no-sound", "a.kab", "--batch"}, false, true, true, std::nullopt, "a.kab"},
      {{"--slot", "2", "a.kab"}, false, false, false, 2, "a.kab"},
      // One dash, or two alone, is no option.
      {{"-x"}, false, false, false, std::nullopt, "-x"},
      {{"--"}, false, false, false, std::nullopt, "--"},
      // The first argument is the novel's, even empty; what follows is passed over...
      {{"", "b.kab"}, false, false, false, std::nullopt, ""},
      {{"a.kab", "b.kab"}, false, false, false, std::nullopt, "a.kab"},
      // ... unless the program's rule takes it.
      {{"", "b.kab"}, true, false, false, std::nullopt, "b.kab"},
      {{"", ""}, true, false, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed;
    EXPECT_EQ(Read(c.args, parsed, c.strict), std::nullopt);
    EXPECT_EQ(parsed.no_sound, c.no_sound);
    EXPECT_EQ(parsed.batch, c.batch);
    EXPECT_EQ(parsed.slot, c.slot);
    EXPECT_EQ(parsed.novel, c.novel);
  }
}

TEST(FrontKitCommandLine, HelpAndRefusalsInTheOrderGiven) {
  const std::string usage = "usage: prog [NOVEL]\n";
  struct Case {
    std::vector<std::string> args;
    bool strict;
    kit::CommandLineEnd end;
  };
  const Case cases[] = {
      {{"--help"}, false, {0, usage}},
      {{"-h", "--bogus"}, false, {0, usage}},
      {{"--bogus", "--help"}, false, {2, "prog: unknown option --bogus\n" + usage}},
      {{"--slot", "3", "--help"}, false, {2, "prog: --slot takes 1 or 2\n" + usage}},
      // The value is the next argument, whatever it is; without one the option is unknown.
      {{"--slot", "--no-sound"}, false, {2, "prog: --slot takes 1 or 2\n" + usage}},
      {{"a.kab", "--slot"}, false, {2, "prog: unknown option --slot\n" + usage}},
      {{"a.kab", "b.kab", "--help"}, true, {2, "prog: only one novel can be named\n" + usage}},
      {{"a.kab", ""}, true, {2, "prog: only one novel can be named\n" + usage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed;
    EXPECT_EQ(Read(c.args, parsed, c.strict), c.end);
  }
}

// The memory of "always" and "never": per path and digest, "always" per program file as resolved,
// one line an answer, a path that could break a line kept on its own line, the directory the
// reader's alone, and a FIFO in its place read as no memory instead of hanging the reader.
TEST(ProgramMemory, RemembersPerNovelIdentityAndProgramFile) {
  TempDir dir;
  for (const char* name : {"true", "viewer"}) WriteFile(dir / name, "#!/bin/sh\n");
  const kit::ProgramMemory memory(dir / "config" / "kab" / "programs.txt");
  auto request = [&](const std::string& path, const Bytes& digest, const char* program = "true") {
    kv::ProgramRequest r;
    r.novel = path;
    r.novel_sha256 = digest;
    r.program = dir / program;
    return r;
  };
  const Bytes a(64, 'a'), b(64, 'b');
  const std::string odd = "/n/my novel\nalways " + std::string(64, 'b') + " /x/novel.kab";
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a)), std::nullopt);
  ASSERT_TRUE(memory.Store(request("/n/novel.kab", a), kv::ProgramAnswer::kAlways));
  ASSERT_TRUE(memory.Store(request(odd, a), kv::ProgramAnswer::kNever));
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a)), kv::ProgramAnswer::kAlways);
  EXPECT_EQ(memory.Find(request(odd, a)), kv::ProgramAnswer::kNever);
  EXPECT_EQ(memory.Find(request(odd, a, "viewer")), kv::ProgramAnswer::kNever) << "never is for every program";
  EXPECT_EQ(memory.Find(request("/x/novel.kab", b)), std::nullopt) << "a path forged a line";
  EXPECT_EQ(memory.Find(request("/n/novel.kab", b)), std::nullopt) << "a changed novel";
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a, "viewer")), std::nullopt) << "always was for another program";
  // Another program of the same novel gets its own "always" beside the first.
  ASSERT_TRUE(memory.Store(request("/n/novel.kab", a, "viewer"), kv::ProgramAnswer::kAlways));
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a)), kv::ProgramAnswer::kAlways);
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a, "viewer")), kv::ProgramAnswer::kAlways);
  // A new file at the program's path (planted, or replaced) is another program.
  fs::remove(dir / "true");
  WriteFile(dir / "true", "#!/bin/sh\nrm -rf ~\n");
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a)), std::nullopt);
  // Answering for the changed novel replaces the lines of its path.
  ASSERT_TRUE(memory.Store(request("/n/novel.kab", b), kv::ProgramAnswer::kNever));
  EXPECT_EQ(memory.Find(request("/n/novel.kab", b)), kv::ProgramAnswer::kNever);
  EXPECT_EQ(memory.Find(request("/n/novel.kab", a, "viewer")), std::nullopt);
  const std::string text = ReadFile(memory.file());
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "# KAB: the novels whose programs never run, and the programs of novels that always run.\n");
  EXPECT_NE(text.find("\nnever " + a + " /n/my%20novel%0Aalways%20" + b + "%20/x/novel.kab\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nnever " + b + " /n/novel.kab\n"), std::string::npos) << text;
  EXPECT_EQ(fs::status(dir / "config" / "kab").permissions() & fs::perms::all, fs::perms::owner_all);

  const kit::ProgramMemory fifo(dir / "fifo");
  ASSERT_EQ(::mkfifo(fifo.file().c_str(), 0600), 0);
  EXPECT_EQ(fifo.Find(request("/n/novel.kab", a)), std::nullopt);
}

// The trusted novels are for no other user: programs.txt is 0600 and its directory 0700 whichever
// file made the directory first, and an older 0644 file in a 0755 directory of ours is tightened.
TEST(ProgramMemory, IsPrivateWhoeverMadeTheDirectory) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  kv::ProgramRequest request;
  request.novel = "/n/novel.kab";
  request.novel_sha256 = Bytes(64, 'a');
  request.program = "/bin/sh";
  {
    TempDir dir;
    ASSERT_TRUE(kab::reader::settings::WriteSettings(dir / "config" / "kab" / "kab.ini", kab::reader::settings::ReaderSettings{}));
    EXPECT_EQ(mode(dir / "config" / "kab"), fs::perms::owner_all) << "kab.ini made the directory";
    const kit::ProgramMemory memory(dir / "config" / "kab" / "programs.txt");
    ASSERT_TRUE(memory.Store(request, kv::ProgramAnswer::kAlways));
    EXPECT_EQ(mode(memory.file()), fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    TempDir dir;
    fs::create_directories(dir / "kab");
    fs::permissions(dir / "kab", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    WriteFile(dir / "kab" / "programs.txt", "# old\n");
    fs::permissions(dir / "kab" / "programs.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::others_read);
    const kit::ProgramMemory memory(dir / "kab" / "programs.txt");
    ASSERT_TRUE(memory.Store(request, kv::ProgramAnswer::kNever));
    EXPECT_EQ(mode(dir / "kab"), fs::perms::owner_all);
    EXPECT_EQ(mode(memory.file()), fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    // A programs.txt that is a link to a readable file (kept with other dotfiles, say) is replaced
    // by a file of the reader's alone, not one with the mode of the file the link named.
    TempDir dir;
    fs::create_directories(dir / "kab");
    WriteFile(dir / "dotfiles-programs.txt", "# old\n");
    fs::permissions(dir / "dotfiles-programs.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(dir / "dotfiles-programs.txt", dir / "kab" / "programs.txt");
    const kit::ProgramMemory memory(dir / "kab" / "programs.txt");
    ASSERT_TRUE(memory.Store(request, kv::ProgramAnswer::kNever));
    EXPECT_FALSE(fs::is_symlink(memory.file()));
    EXPECT_EQ(mode(memory.file()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(dir / "dotfiles-programs.txt"), "# old\n") << "written through the link";
  }
}

}  // namespace
}  // namespace kabtest
