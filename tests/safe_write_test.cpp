// safe_write: ReplaceFileSafely. The old file survives every failure (a file
// size limit hit mid-write, a directory that takes no new file, a missing directory, a directory in
// the way), no temporary file is left behind, and modes follow a normal create or the old file.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "formats/bytes.h"
#include "test_support.h"

namespace kab {
namespace {

std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(ReplaceFileSafely, NewFileGetsTheUmaskedModeAndNothingElseRemains) {
  kabtest::TempDir tmp;
  ScopedUmask mask(027);
  const Bytes content("line\r\n\0\x95\x5C", 9);
  ReplaceFileSafely(tmp / "NOVEL.D01", content);
  EXPECT_EQ(kabtest::ReadFile(tmp / "NOVEL.D01"), content);
  EXPECT_EQ(ModeOf(tmp / "NOVEL.D01"), 0640u);
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{"NOVEL.D01"});
}

TEST(ReplaceFileSafely, ReplacedFileKeepsItsModeAndLinksAreNotWrittenThrough) {
  kabtest::TempDir tmp;
  kabtest::WriteFile(tmp / "NOVEL.D01", "old contents that are longer");
  ::chmod((tmp / "NOVEL.D01").c_str(), 0604);
  fs::create_hard_link(tmp / "NOVEL.D01", tmp / "other");
  ReplaceFileSafely(tmp / "NOVEL.D01", "new");
  EXPECT_EQ(kabtest::ReadFile(tmp / "NOVEL.D01"), "new");
  EXPECT_EQ(ModeOf(tmp / "NOVEL.D01"), 0604u);
  EXPECT_EQ(kabtest::ReadFile(tmp / "other"), "old contents that are longer");
  EXPECT_EQ(Entries(tmp.path()), (std::set<std::string>{"NOVEL.D01", "other"}));

  ReplaceFileSafely(tmp / "NOVEL.D01", "");
  EXPECT_EQ(kabtest::ReadFile(tmp / "NOVEL.D01"), "");
}

// A file size limit makes the write fail part-way, like a full disk, and works as root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_ {};
  void (*old_handler_)(int) = nullptr;
};

TEST(ReplaceFileSafely, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  kabtest::TempDir tmp;
  kabtest::WriteFile(tmp / "NOVEL.D01", "old");
  try {
    FileSizeLimit limit(1000);
    ReplaceFileSafely(tmp / "NOVEL.D01", Bytes(4096, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const ReplaceError& e) {
    EXPECT_EQ(e.error_number(), EFBIG);
    EXPECT_TRUE(e.created());
    EXPECT_EQ(e.path(), tmp / "NOVEL.D01");
  }
  EXPECT_EQ(kabtest::ReadFile(tmp / "NOVEL.D01"), "old");
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{"NOVEL.D01"});
}

TEST(ReplaceFileSafely, NoTemporaryFileMeansNotCreated) {
  kabtest::TempDir tmp;
  try {
    ReplaceFileSafely(tmp / "missing" / "NOVEL.D01", "new");
    ADD_FAILURE() << "no error";
  } catch (const ReplaceError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_FALSE(e.created());
  }
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

TEST(ReplaceFileSafely, ADirectoryInTheWayStaysAndTheTemporaryGoes) {
  kabtest::TempDir tmp;
  fs::create_directory(tmp / "NOVEL.D01");
  try {
    ReplaceFileSafely(tmp / "NOVEL.D01", "new");
    ADD_FAILURE() << "no error";
  } catch (const ReplaceError& e) {
    EXPECT_TRUE(e.created());
  }
  EXPECT_TRUE(fs::is_directory(tmp / "NOVEL.D01"));
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{"NOVEL.D01"});
}

TEST(ReplaceFileSafely, AReadOnlyDirectoryKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  kabtest::TempDir tmp;
  kabtest::WriteFile(tmp / "NOVEL.D01", "old");
  ::chmod(tmp.path().c_str(), 0555);
  try {
    ReplaceFileSafely(tmp / "NOVEL.D01", "new");
    ADD_FAILURE() << "no error";
  } catch (const ReplaceError& e) {
    EXPECT_EQ(e.error_number(), EACCES);
    EXPECT_FALSE(e.created());
  }
  ::chmod(tmp.path().c_str(), 0755);
  EXPECT_EQ(kabtest::ReadFile(tmp / "NOVEL.D01"), "old");
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{"NOVEL.D01"});
}

TEST(ReplaceFileSafely, LongNamesStillGetATemporaryFile) {
  kabtest::TempDir tmp;
  const std::string name(255, 'n');
  ReplaceFileSafely(tmp / name, "new");
  EXPECT_EQ(kabtest::ReadFile(tmp / name), "new");
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{name});
}

}  // namespace
}  // namespace kab

namespace {

// Only the leftovers of the given file go: not another file's, not other names that look alike.
TEST(RemoveStaleTemporaries, RemovesOnlyTheLeftoversOfThatFile) {
  kabtest::TempDir dir;
  const std::vector<std::string> gone = {"novel.D01.Ab3xY9.tmp", "novel.D01.000000.tmp"};
  const std::vector<std::string> kept = {"novel.D01", "novel.D02.Ab3xY9.tmp", "novel.D01.Ab3x.tmp",
                                         "novel.D01.Ab3xY9.tmpx", "novel.D01.Ab-xY9.tmp", "xnovel.D01.Ab3xY9.tmp"};
  for (const std::string& name : gone) kabtest::WriteFile(dir / name, "old");
  for (const std::string& name : kept) kabtest::WriteFile(dir / name, "keep");
  kab::RemoveStaleTemporaries(dir / "novel.D01");
  for (const std::string& name : gone) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

}  // namespace
