// system: the Linux side of the reader's Platform. Command-line splitting, finding a record's
// program, starting it detached, the read-only query and the write probe, and the directories.
#include "platform/system.h"
#include "platform/user_data.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace kab::platform {
namespace {

// Sets or unsets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FindProgram, LooksForABareNameOnlyOnPathAndForAPathAsGiven) {
  std::optional<fs::path> shell = FindProgram("sh");
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->filename(), "sh");
  EXPECT_EQ(::access(shell->c_str(), X_OK), 0);

  kabtest::TempDir tmp;
  kabtest::WriteFile(tmp / "tool.exe", "");
  kabtest::WriteFile(tmp / "sh", "");
  fs::create_directories(tmp / "Sub");
  kabtest::WriteFile(tmp / "Sub" / "run.sh", "");
  fs::create_directories(tmp / "kabdir");
  kabtest::InDirectory here(tmp.path());
  // A bare name is never taken from the current directory, even where it stands there.
  EXPECT_EQ(FindProgram("TOOL.EXE"), std::nullopt);
  EXPECT_EQ(FindProgram("sh"), shell);
  EXPECT_EQ(FindProgram("sub\\RUN.SH"), fs::path("Sub/run.sh"));
  EXPECT_EQ(FindProgram((tmp.path() / "sub" / "run.sh").string()), tmp.path() / "Sub" / "run.sh");
  EXPECT_EQ(FindProgram("sub\\missing"), std::nullopt);
  EXPECT_EQ(FindProgram("kabdir"), std::nullopt);  // a directory is no program
  EXPECT_EQ(FindProgram("kab-no-such-program"), std::nullopt);
  EXPECT_EQ(FindProgram(""), std::nullopt);
}

// An empty or relative PATH entry would be the reader's current directory (often a novel's): a
// novel's bare program name is looked for in absolute entries alone.
TEST(FindProgram, EmptyAndRelativePathEntriesAreNotSearched) {
  kabtest::TempDir tmp;
  fs::create_directories(tmp / "rel");
  for (const fs::path& tool : {tmp / "kabtool", tmp / "rel" / "kabtool"}) {
    kabtest::WriteFile(tool, "#!/bin/sh\n");
    fs::permissions(tool, fs::perms::owner_all);
  }
  kabtest::InDirectory here(tmp.path());
  for (const char* path : {"/usr/bin:/bin:", ":/usr/bin", "/usr/bin::/bin", "rel:/usr/bin", "./rel", "."}) {
    SCOPED_TRACE(path);
    ScopedEnv env("PATH", path);
    EXPECT_EQ(FindProgram("kabtool"), std::nullopt);
  }
  ScopedEnv env("PATH", "/usr/bin:" + (tmp.path() / "rel").string());
  EXPECT_EQ(FindProgram("kabtool"), tmp.path() / "rel" / "kabtool");
}

TEST(StartDetached, RunsWithoutShellOrStdinAndLeavesNoChild) {
  kabtest::TempDir tmp;
  const fs::path script = tmp / "record.sh";
  kabtest::WriteFile(script,
                     "#!/bin/sh\n"
                     "printf '%s|%s|%s' \"$1\" \"$#\" \"$(readlink /proc/self/fd/0)\" > \"$2.part\"\n"
                     "mv \"$2.part\" \"$2\"\n");
  ::chmod(script.c_str(), 0755);
  const fs::path out = tmp / "out";
  StartDetached(script, {"two words; $HOME", out.string()});
  // The intermediate child is reaped before StartDetached returns; the program is not ours.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(kabtest::ReadFile(out), "two words; $HOME|2|/dev/null");

  StartDetached(tmp / "missing", {});  // ignored
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

TEST(QueryReadOnly, AnswersForTheFileAndItsDirectory) {
  kabtest::TempDir tmp;
  EXPECT_EQ(QueryReadOnly(tmp / "missing.D01"), std::nullopt);
  kabtest::WriteFile(tmp / "NOVEL.D01", "");
  EXPECT_EQ(QueryReadOnly(tmp / "NOVEL.D01"), false);
  {
    kabtest::InDirectory here(tmp.path());
    EXPECT_EQ(QueryReadOnly("NOVEL.D01"), false);
  }
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
  ::chmod((tmp / "NOVEL.D01").c_str(), 0444);
  EXPECT_EQ(QueryReadOnly(tmp / "NOVEL.D01"), true);
  ::chmod((tmp / "NOVEL.D01").c_str(), 0644);
  ::chmod(tmp.path().c_str(), 0555);
  EXPECT_EQ(QueryReadOnly(tmp / "NOVEL.D01"), true);
  ::chmod(tmp.path().c_str(), 0755);
}

// The probe writes nothing through what already stands under its name and leaves nothing behind.
TEST(CreateWriteProbe, CreatesExclusivelyAndRemovesTheProbe) {
  enum class Before { kNothing, kStaleProbe, kLinkToVictim, kDanglingLink };
  for (Before before : {Before::kNothing, Before::kStaleProbe, Before::kLinkToVictim, Before::kDanglingLink}) {
    SCOPED_TRACE(int(before));
    kabtest::TempDir tmp;
    const fs::path probe = tmp / "$$KABTMP.$$$";
    kabtest::WriteFile(tmp / "victim", "precious\n");
    if (before == Before::kStaleProbe) kabtest::WriteFile(probe, "left over");
    if (before == Before::kLinkToVictim) fs::create_symlink(tmp / "victim", probe);
    if (before == Before::kDanglingLink) fs::create_symlink(tmp / "created-through-the-link", probe);
    EXPECT_TRUE(CreateWriteProbe(probe));
    EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
    EXPECT_EQ(kabtest::ReadFile(tmp / "victim"), "precious\n");
    EXPECT_FALSE(fs::exists(tmp / "created-through-the-link"));
  }
  kabtest::TempDir tmp;
  EXPECT_FALSE(CreateWriteProbe(tmp / "missing" / "$$KABTMP.$$$"));
  if (::geteuid() != 0) {
    ::chmod(tmp.path().c_str(), 0555);
    EXPECT_FALSE(CreateWriteProbe(tmp / "$$KABTMP.$$$"));
    ::chmod(tmp.path().c_str(), 0755);
  }
}

TEST(DefaultUserDataDirectory, FollowsXdgDataHomeElseHome) {
  kabtest::TempDir tmp;
  ScopedEnv home("HOME", (tmp / "home").string());
  {
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").string());
    EXPECT_EQ(DefaultUserDataDirectory(), (tmp / "data").string() + "/kab/");
    EXPECT_TRUE(fs::is_directory(tmp / "data" / "kab"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(DefaultUserDataDirectory(), (tmp / "home").string() + "/.local/share/kab/");
    EXPECT_TRUE(fs::is_directory(tmp / "home" / ".local" / "share" / "kab"));
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(DefaultUserDataDirectory(), (tmp / "home").string() + "/.local/share/kab/");
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Two novel directories, two places: two read-only novels of one base name once shared their copies.
// The user's data directory and each novel's in it are private.
TEST(NovelUserDataDirectory, OnePerNovelDirectoryAndPrivate) {
  kabtest::TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").string());
  const Bytes first = NovelUserDataDirectory("/media/cd/novel/");
  const Bytes second = NovelUserDataDirectory("/media/other/novel");
  EXPECT_NE(first, second);
  EXPECT_EQ(first, NovelUserDataDirectory("/media/cd/novel"));
  for (const Bytes& directory : {first, second}) {
    EXPECT_EQ(fs::path(directory).parent_path().parent_path(), tmp / "data" / "kab") << directory;
    EXPECT_EQ(ModeOf(directory), 0700u) << directory;
  }
  EXPECT_EQ(ModeOf(tmp / "data" / "kab"), 0700u);
}

// A slot file may be a link to the reader's private files, or no file at all: only a regular file
// is copied, and the copy is the user's alone.
TEST(CopyPrivateFile, CopiesOnlyRegularFilesAndPrivately) {
  kabtest::TempDir tmp;
  kabtest::WriteFile(tmp / "secret", "private");
  fs::create_symlink(tmp / "secret", tmp / "link.D01");
  fs::create_symlink("/proc/self/environ", tmp / "environ.D01");
  ASSERT_EQ(::mkfifo((tmp / "fifo.D01").c_str(), 0600), 0);
  kabtest::WriteFile(tmp / "slot.D01", "slot");
  ::chmod((tmp / "slot.D01").c_str(), 0644);
  for (const char* refused : {"link.D01", "environ.D01", "fifo.D01"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(CopyPrivateFile(tmp / refused, tmp / "copy"), IoError);
    EXPECT_FALSE(fs::exists(tmp / "copy"));
  }
  CopyPrivateFile(tmp / "slot.D01", tmp / "copy");
  EXPECT_EQ(kabtest::ReadFile(tmp / "copy"), "slot");
  EXPECT_EQ(ModeOf(tmp / "copy"), 0600u);
}

// The lock is one per novel, however the novel's file is named: a second taker is refused until the
// first lets go; another novel is not kept.
TEST(LockNovel, OneHolderPerNovel) {
  kabtest::TempDir tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  fs::create_directory(tmp / "run");
  kabtest::WriteFile(tmp / "a.kab", "");
  kabtest::WriteFile(tmp / "b.kab", "");
  fs::create_symlink(tmp / "a.kab", tmp / "also-a.kab");
  std::unique_ptr<reader::NovelLock> held = LockNovel(tmp / "a.kab");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(LockNovel(tmp / "a.kab"), nullptr);
  EXPECT_EQ(LockNovel(tmp / "also-a.kab"), nullptr);
  EXPECT_NE(LockNovel(tmp / "b.kab"), nullptr);
  EXPECT_EQ(ModeOf(tmp / "run" / "kab"), 0700u);
  held.reset();
  EXPECT_NE(LockNovel(tmp / "a.kab"), nullptr);
}

// Without a runtime directory the locks live in <temp>/kab-<uid>; one that another user made first,
// or one others may enter, must not switch the locks off: they move to the reader's data directory
// and a second taker is still refused.
TEST(LockNovel, AClaimedTemporaryDirectoryDoesNotSwitchTheLockOff) {
  kabtest::TempDir tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv temp("TMPDIR", tmp.path().string());
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  kabtest::WriteFile(tmp / "a.kab", "");
  const fs::path claimed = tmp / ("kab-" + std::to_string(::geteuid()));
  for (const bool symlinked : {false, true}) {
    SCOPED_TRACE(symlinked ? "a symbolic link in its place" : "a directory open to others");
    fs::remove_all(claimed);
    if (symlinked) {
      fs::create_directory(tmp / "elsewhere");
      fs::create_directory_symlink(tmp / "elsewhere", claimed);
    } else {
      fs::create_directory(claimed);
      fs::permissions(claimed, fs::perms::all);
    }
    EXPECT_EQ(LockDirectory(), tmp / "data" / "kab" / "locks");
    std::unique_ptr<reader::NovelLock> held = LockNovel(tmp / "a.kab");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(LockNovel(tmp / "a.kab"), nullptr) << "the second reader was let in";
  }
  fs::remove_all(claimed);
  EXPECT_EQ(LockDirectory(), claimed) << "a directory of our own is used";
}

TEST(ProgramDirectory, SettingElseTheRunningExecutable) {
  {
    ScopedEnv dir("KAB_PROGRAM_DIR", "/opt/kab");
    EXPECT_EQ(ProgramDirectory("ignored").string(), "/opt/kab/");
  }
  {
    ScopedEnv dir("KAB_PROGRAM_DIR", "relative/dir/");
    EXPECT_EQ(ProgramDirectory("ignored").string(), "relative/dir/");
  }
  ScopedEnv dir("KAB_PROGRAM_DIR", "");
  Bytes own = ProgramDirectory("ignored").string();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back(), '/');
  EXPECT_TRUE(fs::is_regular_file(own + "system_test"));
}

TEST(SystemTickCount, CountsMilliseconds) {
  uint32_t start = SystemTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t elapsed = SystemTickCount() - start;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 10000u);
}

}  // namespace
}  // namespace kab::platform
