// The slot dialog's eraser, user data of read-only novels, the write-error notice and the temporary
// save, on the fake host. Failed writes are made for real, so that they go through the system
// calls even when the tests run as root: a directory in place of the file, a file in place of the
// directory, a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "reader_fake.h"

namespace kabtest {
namespace {

using kv::MenuItem;

const std::vector<std::string> kOtherNovel = {"TITLE=無変数", "#BEGIN", "ここから。", "?END", "BEGIN"};


std::string Line(const fs::path& file, size_t number) {
  std::vector<std::string> lines = Lines(ReadFile(file));
  return number <= lines.size() ? lines[number - 1] : "<missing line " + std::to_string(number) + ">";
}

// The eraser's file for kVariablesNovel: the novel's own defaults and one colour line, 50 lines.
std::string ErasedSlot() {
  std::vector<std::string> lines = {"試験", "KABSTART", "名前は？", "ハル", "????", "????", "好きな色は？", "あお"};
  for (int i = 0; i < 12; ++i) lines.push_back("????");
  for (int i = 0; i < 27; ++i) lines.push_back(std::string(37, '0'));
  lines.insert(lines.end(), {std::string(26, 'A'), "0", "16"});
  EXPECT_EQ(lines.size(), 50u);
  return SjisLines(lines);
}

std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    files[entry.path().filename().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<not a file>";
  return files;
}

char Counter(const Reader& reader, char letter) { return reader.story_state().counters[size_t(letter - 'A')]; }

std::string Slash(const fs::path& directory) { return directory.string() + "/"; }

struct Seen {
  std::string caption, comment, edit;
  bool armed = false;
};
Response Capture(std::vector<Seen>& seen, const Reader& reader, Response then) {
  return [&seen, &reader, then](FakeAboutBox& box) {
    seen.push_back({box.caption, box.comment, box.edit_text, reader.save_slots().eraser_armed()});
    return then(box);
  };
}
Response Erase() {
  return Do([](FakeAboutBox& box) { box.Erase(); });
}
Response Choose(int item) {
  return Do([item](FakeAboutBox& box) { box.Choose(item); });
}

// Writes past a few bytes fail with EFBIG while it lives; it applies to root as well.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

void ExpectWriteErrorNotice(const ShownBox& box) {
  EXPECT_EQ(box.caption, Sjis("KABブラウザ Dialog"));
  EXPECT_EQ(box.comment, Sjis("ユーザーデータ書込み不能"));
  EXPECT_EQ(box.client_height, 120);
  EXPECT_FALSE(box.edit_visible || box.radio_visible || box.erase_visible);
}

// One press arms, another slot disarms, two presses in a row write the slot fresh from the novel's
// own defaults; Ok then gives a first start with prompts.
TEST(ReaderSlots, EraserArmsDisarmsAndErases) {
  auto novel = CompileNovel(kVariablesNovel);
  {
    Reader reader;
    reader.kit.responses = {Ok(), Type(Sjis("アキ"))};
    reader.Open(novel->kab);
    reader.Button1Click(1);
    reader.FormDestroy();
  }
  std::string slot2 = ReadFile(novel->Path("novel.D02"));

  Reader reader;
  std::vector<Seen> seen;
  std::string slot1_while_armed;
  reader.kit.responses = {
      Capture(seen, reader, Erase()),
      Capture(seen, reader, Choose(2)),
      Capture(seen, reader, Erase()),
      Capture(seen, reader, Choose(1)),
      Capture(seen, reader, Erase()),
      [&](FakeAboutBox& box) {
        slot1_while_armed = ReadFile(novel->Path("novel.D01"));
        box.Erase();
        return false;
      },
      Capture(seen, reader, Ok()),
      Capture(seen, reader, Ok()),
  };
  reader.Open(novel->kab);

  const std::string warning = Sjis("初期化(OKならもう一度消去を押す)");
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].comment, Sjis("名前は？:アキ"));
  EXPECT_EQ(seen[1].comment, warning);
  EXPECT_TRUE(seen[1].armed);
  EXPECT_EQ(seen[2].comment, Sjis("未使用ファイルです。"));  // slot 2, disarmed
  EXPECT_FALSE(seen[2].armed);
  EXPECT_EQ(seen[3].comment, warning);  // the press after choosing only warns
  EXPECT_EQ(seen[4].comment, Sjis("名前は？:アキ"));
  EXPECT_EQ(seen[5].comment, Sjis("未使用ファイルです。"));  // erased
  EXPECT_EQ(seen[5].caption, Sjis("試験"));
  EXPECT_FALSE(seen[5].armed);
  EXPECT_EQ(seen[6].comment, Sjis("名前は？を入力して下さい"));
  EXPECT_EQ(seen[6].edit, Sjis("ハル"));  // the novel's default, not the typed value

  ASSERT_GE(Lines(slot1_while_armed).size(), 4u);
  EXPECT_EQ(Lines(slot1_while_armed)[3], Sjis("アキ")) << "a single press erased";
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), ErasedSlot());
  EXPECT_EQ(ReadFile(novel->Path("novel.D02")), slot2);
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_EQ(reader.story_state().block_name, "START");
}

// A novel shipped without its slot files opens: each missing slot is fresh, and its file is made at
// its first save.
TEST(ReaderSlots, MissingSlotFilesAreFreshUntilTheirFirstSave) {
  auto novel = CompileNovel(kVariablesNovel);
  for (const char* ext : {".D01", ".D02", ".D03", ".D04"}) fs::remove(novel->Path(std::string("novel") + ext));
  Reader reader;
  std::vector<Seen> seen;
  reader.kit.responses = {Capture(seen, reader, Choose(3)), Capture(seen, reader, Ok())};
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.caption, Sjis("試験"));
    EXPECT_EQ(s.comment, Sjis("未使用ファイルです。"));
  }
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_FALSE(fs::exists(novel->Path("novel.D03")));
  reader.FormDestroy();
  EXPECT_EQ(Line(novel->Path("novel.D03"), 1), Sjis("試験"));
  EXPECT_EQ(Line(novel->Path("novel.D03"), 2), "START");
  for (const char* ext : {".D01", ".D02", ".D04"}) EXPECT_FALSE(fs::exists(novel->Path(std::string("novel") + ext)));
}

// A slot file that cannot be read is marked in the dialog, and another slot can still be chosen.
TEST(ReaderSlots, AnUnreadableSlotIsMarkedAndAnotherCanBeChosen) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  std::vector<Case> cases = {{"a directory", [](const fs::path& slot) {
                                fs::remove(slot);
                                fs::create_directory(slot);
                              }}};
  // Root reads any file whatever its permissions.
  if (::geteuid() != 0)
    cases.push_back({"no permission", [](const fs::path& slot) { fs::permissions(slot, fs::perms::none); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto novel = CompileNovel(kVariablesNovel);
    c.spoil(novel->Path("novel.D01"));
    Reader reader;
    std::vector<Seen> seen;
    reader.kit.responses = {Capture(seen, reader, Choose(2)), Capture(seen, reader, Ok())};
    reader.Open(novel->kab);
    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].comment, Sjis("読み込めないファイルです。"));
    EXPECT_EQ(seen[1].comment, Sjis("未使用ファイルです。"));
    EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
    reader.FormDestroy();
    EXPECT_EQ(Line(novel->Path("novel.D02"), 2), "START");
    fs::permissions(novel->Path("novel.D01"), fs::perms::owner_all);
  }
}

// A slot file that cannot be created leaves the eraser armed, so the next press erases at once.
TEST(ReaderSlots, EraserFailsWhenTheFileCannotBeCreated) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.kit.read_only.insert(novel->dir.path().string());  // user data goes to the program directory
  fs::path program = reader.program_dir.path();
  WriteFile(program / "kab.ini", "");
  fs::path away = program.string() + ".away";
  std::vector<Seen> seen;
  reader.kit.responses = {
      Erase(),
      Do([&](FakeAboutBox& box) {
        fs::rename(program, away);
        WriteFile(program, "");  // the user data directory is now a file
        box.Erase();
      }),
      Capture(seen, reader, Do([&](FakeAboutBox& box) {
                fs::remove(program);
                fs::rename(away, program);
                box.Erase();
              })),
      Capture(seen, reader, Ok()),
  };
  reader.Open(novel->kab);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].comment, Sjis("ユーザーデータ書込み不能"));
  EXPECT_TRUE(seen[0].armed);
  EXPECT_EQ(seen[1].comment, Sjis("未使用ファイルです。"));
  EXPECT_FALSE(seen[1].armed);
  EXPECT_EQ(ReadFile(program / "novel.D01"), ErasedSlot());
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_TRUE(reader.view().novel_open);
}

// Without the block index nothing is written and the eraser stays armed.
TEST(ReaderSlots, EraserWithoutTheBlockIndex) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::path index = novel->Path("novel.kaj");
  fs::path away = novel->Path("away.kaj");
  std::string before = ReadFile(novel->Path("novel.D01"));
  Reader reader;
  std::vector<Seen> seen;
  std::string after_failure;
  reader.kit.responses = {
      Erase(),
      Do([&](FakeAboutBox& box) {
        fs::rename(index, away);
        box.Erase();
        after_failure = ReadFile(novel->Path("novel.D01"));
        fs::rename(away, index);
      }),
      Capture(seen, reader, Erase()),
      Capture(seen, reader, Ok()),
  };
  reader.Open(novel->kab);

  std::string path = novel->dir.path().string() + "/novel.KAJ";
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{Sjis(path + " を読み込めません : No such file or directory")});
  EXPECT_EQ(after_failure, before);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].armed);
  EXPECT_EQ(seen[1].comment, Sjis("未使用ファイルです。"));  // the next press erased at once
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), ErasedSlot());
}

// A write that fails after the file was made: the status is shown (disarming the eraser), then the
// notice in its place; the old file stays whole.
TEST(ReaderSlots, EraserFailsWhileWriting) {
  auto novel = CompileNovel(kVariablesNovel);
  std::string before = ReadFile(novel->Path("novel.D01"));
  Reader reader;
  std::vector<Seen> seen;
  reader.kit.responses = {
      Erase(),
      Do([](FakeAboutBox& box) {
        FileSizeLimit limit(64);
        box.Erase();
      }),
      Capture(seen, reader, Erase()),
      Capture(seen, reader, Ok()),
  };
  reader.Open(novel->kab);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].comment, Sjis("ユーザーデータ書込み不能"));
  EXPECT_FALSE(seen[0].armed);
  EXPECT_EQ(seen[1].comment, Sjis("初期化(OKならもう一度消去を押す)"));
  EXPECT_EQ(ReadFile(novel->Path("novel.D01")), before);
  EXPECT_EQ(Snapshot(novel->dir.path()).size(), 7u) << "a temporary file was left";
}

// A read-only novel keeps its user data in the directory of a portable program (one with its kab.ini
// beside it): the probe is removed, the four slots are copied once, unchanged, and every save goes
// there.
TEST(ReaderSlots, ReadOnlyNovelUsesAPortableProgramDirectory) {
  auto novel = CompileNovel(kVariablesNovel);
  std::map<std::string, std::string> novel_files = Snapshot(novel->dir.path());
  Reader reader;
  reader.kit.read_only.insert(novel->dir.path().string());
  fs::path program = reader.program_dir.path();
  WriteFile(program / "kab.ini", "");
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});

  EXPECT_EQ(reader.save_slots().directory(), Slash(program));
  EXPECT_FALSE(fs::exists(program / "$$KABTMP.$$$")) << "the probe stays behind";
  for (const char* slot : {"novel.D01", "novel.D02", "novel.D03", "novel.D04"})
    EXPECT_EQ(ReadFile(program / slot), novel_files[slot]) << slot;

  reader.Button1Click(1);
  reader.Temp1Click();
  std::string marked = SjisLines({"印", "KABSTART"});
  WriteFile(program / "novel.D02", marked);
  reader.Open(novel->kab);  // closes with a save, opens again: nothing is copied this time
  EXPECT_EQ(reader.kit.MemoText(), Sjis("つぎハルあお。\n"));
  EXPECT_EQ(ReadFile(program / "novel.D02"), marked);
  reader.FormDestroy();

  EXPECT_EQ(Line(program / "novel.D01", 2), "SECOND");
  EXPECT_EQ(Line(program / "novel.KA$", 2), "SECOND");
  EXPECT_EQ(Snapshot(novel->dir.path()), novel_files);
}

// Each slot copy that cannot be written shows the notice and the copying goes on; without a copied
// slot 1 the status cannot be read and the opening stops there.
TEST(ReaderSlots, SlotCopiesThatCannotBeWritten) {
  auto novel = CompileNovel(kVariablesNovel);
  Reader reader;
  reader.kit.read_only.insert(novel->dir.path().string());
  WriteFile(reader.program_dir.path() / "kab.ini", "");
  std::optional<FileSizeLimit> limit(std::in_place, 64);
  int notices = 0;
  Response count = [&](FakeAboutBox&) {
    if (++notices == 4) limit.reset();
    return true;
  };
  reader.kit.responses = {count, count, count, count};
  reader.Open(novel->kab);
  limit.reset();

  ASSERT_GE(reader.kit.shown_boxes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) ExpectWriteErrorNotice(reader.kit.shown_boxes[i]);
  // The copies that could not be made are missing slots: fresh, and the opening goes on.
  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_TRUE(reader.view().novel_open);
  EXPECT_EQ(Snapshot(reader.program_dir.path()).size(), 1u) << "only kab.ini: neither a copy nor the probe";
}

// The fallback takes a read-only novel's user data when the program directory is not a portable
// install's (an installed program's directory gets no probe and no copies, writable or not), or is
// a portable one that cannot be written.
TEST(ReaderSlots, ReadOnlyNovelAndProgramDirectoryUseTheFallback) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable, read-only" : "installed, writable");
    auto novel = CompileNovel(kVariablesNovel);
    std::map<std::string, std::string> novel_files = Snapshot(novel->dir.path());
    TempDir fallback;
    Reader reader;
    reader.kit.read_only = {novel->dir.path().string()};
    if (portable) {
      WriteFile(reader.program_dir.path() / "kab.ini", "");
      reader.kit.read_only.insert(reader.program_dir.path().string());
  }
  reader.kit.fallback_directory = Slash(fallback.path());
  reader.Open(novel->kab);
  ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(reader.save_slots().directory(), Slash(fallback.path()));
  for (const char* slot : {"novel.D01", "novel.D02", "novel.D03", "novel.D04"})
    EXPECT_EQ(ReadFile(fallback / slot), novel_files[slot]) << slot;
  reader.Button1Click(1);
  reader.FormDestroy();

  EXPECT_EQ(Line(fallback / "novel.D01", 2), "SECOND");
  EXPECT_EQ(Snapshot(reader.program_dir.path()).size(), portable ? 1u : 0u) << "only kab.ini";
  EXPECT_EQ(Snapshot(novel->dir.path()), novel_files);
  }
}

// A read-only novel whose slot 1 is a link, to a private file or to /proc/self/environ: nothing of
// what it points at is read or copied. The reader's copy of slot 1 starts fresh, with a notice (in
// the status words until the first page turns), the other slots are copied, and the reading goes
// on with the copies.
TEST(ReaderSlots, ALinkedSlotOfAReadOnlyNovelReadsAsFresh) {
  TempDir private_dir;
  const std::string secret = SjisLines({"秘密", "SECRET"});
  WriteFile(private_dir / "secret", secret);
  for (const fs::path& target : {private_dir / "secret", fs::path("/proc/self/environ")}) {
    SCOPED_TRACE(target.string());
    auto novel = CompileNovel(kVariablesNovel);
    const std::string second = ReadFile(novel->Path("novel.D02"));
    fs::remove(novel->Path("novel.D01"));
    fs::create_symlink(target, novel->Path("novel.D01"));
    TempDir fallback;
    Reader reader;
    reader.kit.read_only = {novel->dir.path().string()};
    reader.kit.fallback_directory = Slash(fallback.path());
    reader.Open(novel->kab);

    ASSERT_EQ(reader.kit.errors, std::vector<Bytes>{});
    EXPECT_TRUE(reader.view().novel_open);
    ASSERT_FALSE(reader.kit.shown_boxes.empty());
    EXPECT_EQ(reader.kit.shown_boxes[0].comment, Sjis("未使用ファイルです。"));
    EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
    const std::string copy = ReadFile(fallback / "novel.D01");
    EXPECT_EQ(Line(fallback / "novel.D01", 2), "KABSTART");
    EXPECT_EQ(copy.find("SECRET"), std::string::npos);
    EXPECT_EQ(copy.find("PATH="), std::string::npos);
    EXPECT_EQ(ReadFile(fallback / "novel.D02"), second);
    ASSERT_EQ(reader.kit.notices.size(), 1u);
    EXPECT_EQ(reader.kit.notices[0].kind, kv::NoticeKind::kSlotNotCopied);
    EXPECT_EQ(reader.kit.notices[0].file, novel->Path("novel.D01"));
    EXPECT_EQ(reader.view().status, Sjis("ユーザーデータを読まずに未使用としました"));
    reader.Button1Click(1);
    EXPECT_EQ(reader.view().status, "");
    reader.FormDestroy();

    EXPECT_EQ(Line(fallback / "novel.D01", 2), "SECOND");
    EXPECT_TRUE(fs::is_symlink(novel->Path("novel.D01")));
    // The next opening finds slot 1's copy: nothing is copied or told again.
    Reader again;
    again.kit.read_only = reader.kit.read_only;
    again.kit.fallback_directory = reader.kit.fallback_directory;
    again.Open(novel->kab);
    EXPECT_EQ(again.kit.errors, std::vector<Bytes>{});
    EXPECT_TRUE(again.kit.notices.empty());
    EXPECT_EQ(again.kit.MemoText(), Sjis("つぎハルあお。\n"));
    again.FormDestroy();
  }
  EXPECT_EQ(ReadFile(private_dir / "secret"), secret);
}

// A save that fails shows the notice and the reader goes on as if it had saved; Opentmp1 is enabled
// all the same. The status words tell that the temporary save was not made, and a later one that is
// written says so.
TEST(ReaderSlots, FailedSavesShowTheNoticeAndTheReaderGoesOn) {
  enum class Failure { kDirectoryInPlace, kFileSizeLimit };
  for (Failure failure : {Failure::kDirectoryInPlace, Failure::kFileSizeLimit}) {
    SCOPED_TRACE(failure == Failure::kDirectoryInPlace ? "directory in place" : "file size limit");
    auto novel = CompileNovel(kVariablesNovel);
    auto other = CompileNovel(kOtherNovel);
    fs::path slot = novel->Path("novel.D01");
    fs::path temporary = novel->Path("novel.KA$");
    std::string slot_before = ReadFile(slot);
    Reader reader;
    reader.Open(novel->kab);
    reader.Button1Click(1);
    size_t boxes = reader.kit.shown_boxes.size();

    std::optional<FileSizeLimit> limit;
    if (failure == Failure::kDirectoryInPlace) {
      fs::create_directory(temporary);
      fs::remove(slot);
      fs::create_directory(slot);
    } else {
      limit.emplace(64);
    }
    reader.Temp1Click();
    EXPECT_TRUE(reader.kit.menu_enabled[MenuItem::kOpentmp1]);
    EXPECT_EQ(reader.view().status, Sjis("一時保存できませんでした"));
    reader.kit.open_answers.push_back(other->kab);
    reader.kit.responses = {[&](FakeAboutBox&) {
      limit.reset();
      return true;
    }};
    reader.Project1Click();

    EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
    ASSERT_EQ(reader.kit.shown_boxes.size(), boxes + 3);
    ExpectWriteErrorNotice(reader.kit.shown_boxes[boxes]);      // Temp1Click
    ExpectWriteErrorNotice(reader.kit.shown_boxes[boxes + 1]);  // the close before the new opening
    EXPECT_EQ(reader.kit.shown_boxes[boxes + 2].caption, Sjis("無変数"));
    EXPECT_TRUE(reader.view().novel_open);
    EXPECT_EQ(reader.kit.MemoText(), Sjis("ここから。\n"));
    if (failure == Failure::kFileSizeLimit) {
      EXPECT_EQ(ReadFile(slot), slot_before);
      EXPECT_FALSE(fs::exists(temporary));
      EXPECT_EQ(Snapshot(novel->dir.path()).size(), 7u) << "a temporary file was left";
    }
    reader.Temp1Click();
    EXPECT_EQ(reader.view().status, Sjis("一時保存しました"));
  }
}

// Opentmp1 returns to the page of the temporary save, without running its head again and without
// any dialog; the close before it saves into the slot, and so does the next close.
TEST(ReaderSlots, TemporarySaveReturnsToItsPage) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::path slot = novel->Path("novel.D01");
  fs::path temporary = novel->Path("novel.KA$");
  Reader reader;
  reader.Open(novel->kab);
  EXPECT_FALSE(reader.kit.menu_enabled[MenuItem::kOpentmp1]);
  reader.Temp1Click();
  EXPECT_TRUE(reader.kit.menu_enabled[MenuItem::kOpentmp1]);
  EXPECT_EQ(Line(temporary, 2), "START");
  EXPECT_EQ(Line(temporary, 49), "1");
  std::string saved = ReadFile(temporary);

  reader.Button1Click(1);
  reader.Button1Click(1);
  ASSERT_EQ(reader.kit.MemoText(), Sjis("みっつめ。\n"));
  size_t boxes = reader.kit.shown_boxes.size();
  reader.Opentmp1Click();

  EXPECT_EQ(reader.kit.errors, std::vector<Bytes>{});
  EXPECT_EQ(Line(slot, 2), "THIRD");
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  EXPECT_EQ(reader.kit.Buttons(), "1=Next");
  EXPECT_EQ(Counter(reader, 'K'), 'B');
  EXPECT_EQ(reader.kit.shown_boxes.size(), boxes);
  EXPECT_EQ(reader.kit.window_caption, Sjis("試験(KAB File)"));
  EXPECT_EQ(reader.save_slots().extension(), ".D01");

  reader.Opentmp1Click();  // again and again at the same page
  EXPECT_EQ(reader.kit.MemoText(), Sjis("はじめハル。\n"));
  reader.Button1Click(1);
  reader.FormDestroy();
  EXPECT_EQ(Line(slot, 2), "SECOND");
  EXPECT_EQ(ReadFile(temporary), saved);
}

TEST(ReaderSlots, AllSlotsShareOneTemporarySave) {
  auto novel = CompileNovel(kVariablesNovel);
  {
    Reader reader;
    reader.Open(novel->kab);
    reader.Button1Click(1);
    reader.Temp1Click();
    reader.FormDestroy();
  }
  Reader reader;
  reader.kit.responses = {ChooseSlot(3), Type(Sjis("アキ")), Ok()};
  reader.Open(novel->kab);
  EXPECT_TRUE(reader.kit.menu_enabled[MenuItem::kOpentmp1]);
  reader.Opentmp1Click();
  EXPECT_EQ(reader.kit.MemoText(), Sjis("つぎハルあお。\n"));
  reader.FormDestroy();
  EXPECT_EQ(Line(novel->Path("novel.D03"), 2), "SECOND");
}

TEST(ReaderSlots, OpentmpEnabledAtOpeningWhenATemporarySaveExists) {
  struct Case {
    const char* file;  // the temporary save on disk, or none
    bool enabled;
  };
  const Case cases[] = {{nullptr, false}, {"novel.KA$", true}, {"novel.ka$", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "none");
    auto novel = CompileNovel(kVariablesNovel);
    if (c.file) fs::copy_file(novel->Path("novel.D01"), novel->Path(c.file));
    Reader reader;
    reader.Open(novel->kab);
    EXPECT_EQ(reader.kit.menu_enabled[MenuItem::kOpentmp1], c.enabled);
    EXPECT_TRUE(reader.kit.menu_enabled[MenuItem::kTemp1]);
  }
}

// A temporary save that cannot be read: the error report, the novel already closed and saved into
// its slot, and the slot extension back on the slot, so no later save goes into the temporary save.
TEST(ReaderSlots, UnreadableTemporarySave) {
  auto novel = CompileNovel(kVariablesNovel);
  fs::path slot = novel->Path("novel.D01");
  fs::path temporary = novel->Path("novel.KA$");
  Reader reader;
  reader.Open(novel->kab);
  reader.Button1Click(1);
  reader.Temp1Click();
  std::vector<std::string> lines = Lines(ReadFile(temporary));
  lines[49] = "xx";  // the background colour line
  std::string damaged;
  for (const std::string& line : lines) damaged += line + "\r\n";
  WriteFile(temporary, damaged);
  reader.Button1Click(1);

  reader.Opentmp1Click();
  EXPECT_EQ(reader.kit.errors,
            std::vector<Bytes>{Sjis("ファイルが壊れています : ユーザーデータの色の行が数値ではありません")});
  EXPECT_FALSE(reader.view().novel_open);
  EXPECT_EQ(reader.kit.Buttons(), Sjis("1=開く"));
  EXPECT_EQ(Line(slot, 2), "THIRD");
  EXPECT_EQ(reader.save_slots().extension(), ".D01");

  reader.Temp1Click();  // Temp1 writes the temporary save whatever the state
  std::string rewritten = ReadFile(temporary);
  reader.kit.open_answers.push_back(novel->kab);
  reader.Button1Click(1);
  ASSERT_EQ(reader.kit.MemoText(), Sjis("みっつめ。\n"));
  reader.Button1Click(1);  // to the end, which closes with a save
  reader.FormDestroy();
  EXPECT_EQ(ReadFile(temporary), rewritten);
  EXPECT_EQ(Line(slot, 2), "START");
  EXPECT_EQ(Line(slot, 49), "0");
}

}  // namespace
}  // namespace kabtest
