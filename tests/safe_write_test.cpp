// safe_write: ReplaceFileSafely. The old file survives every failure (a file
// size limit hit mid-write, a directory that takes no new file, a missing directory, a directory in
// the way), no temporary file is left behind, and modes follow a normal create or the old file.
// RemoveStaleTemporaries takes only what no living writer holds. FileBytes::Read takes regular
// files of bounded size only, and never waits on a FIFO.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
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

namespace kab {
namespace {

// Only the leftovers of the given file go: not another file's, not other names that look alike.
TEST(RemoveStaleTemporaries, RemovesOnlyTheLeftoversOfThatFile) {
  kabtest::TempDir dir;
  const std::vector<std::string> gone = {"novel.D01.Ab3xY9.tmp", "novel.D01.000000.tmp"};
  const std::vector<std::string> kept = {"novel.D01", "novel.D02.Ab3xY9.tmp", "novel.D01.Ab3x.tmp",
                                         "novel.D01.Ab3xY9.tmpx", "novel.D01.Ab-xY9.tmp", "xnovel.D01.Ab3xY9.tmp"};
  for (const std::string& name : gone) kabtest::WriteFile(dir / name, "old");
  for (const std::string& name : kept) kabtest::WriteFile(dir / name, "keep");
  RemoveStaleTemporaries(dir / "novel.D01");
  for (const std::string& name : gone) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

// A temporary that its writer (here another open description, as another process would have)
// still holds locked is a save under way; a link named like a temporary is not followed or removed.
TEST(RemoveStaleTemporaries, LeavesASaveUnderWayAndLinks) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "victim", "private");
  kabtest::WriteFile(dir / "novel.D01.Wr1tng.tmp", "half");
  fs::create_symlink(dir / "victim", dir / "novel.D01.L1nked.tmp");
  int writer = ::open((dir / "novel.D01.Wr1tng.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  RemoveStaleTemporaries(dir / "novel.D01");
  EXPECT_TRUE(fs::exists(dir / "novel.D01.Wr1tng.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir / "novel.D01.L1nked.tmp"));
  EXPECT_EQ(kabtest::ReadFile(dir / "victim"), "private");
  ::close(writer);  // the writer is gone: what it left is stale now
  RemoveStaleTemporaries(dir / "novel.D01");
  EXPECT_FALSE(fs::exists(dir / "novel.D01.Wr1tng.tmp"));
}

// Only regular files within the bound are read; the rest end in IoError at once, a FIFO without a
// writer included (open() of it would wait for one for good).
TEST(FileBytes, ReadsOnlyRegularFilesWithinTheirBound) {
  kabtest::TempDir dir;
  kabtest::WriteFile(dir / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "ten", dir / "link");
  {
    // Sparse: 3 GiB that take no disk and must take no memory either.
    int fd = ::open((dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ::close(fd);
  }
  struct Case {
    const char* name;
    uint64_t max_size;
    Follow follow;
    int error;  // 0: read whole
    const char* reason;
  };
  const Case cases[] = {
      {"ten", 10, Follow::kLinks, 0, nullptr},
      {"ten", 9, Follow::kLinks, EFBIG, "File too large"},
      {"link", 10, Follow::kLinks, 0, nullptr},
      {"link", 10, Follow::kNoFollow, ELOOP, "Too many levels of symbolic links"},
      {"fifo", 10, Follow::kLinks, EINVAL, "Not a regular file"},
      {"zero", kMaxRecordFileSize, Follow::kLinks, EINVAL, "Not a regular file"},
      {"sparse", kMaxRecordFileSize, Follow::kLinks, EFBIG, "File too large"},
      {".", 10, Follow::kLinks, EISDIR, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.max_size));
    try {
      FileBytes file = FileBytes::Read(dir / c.name, c.max_size, 0, c.follow);
      EXPECT_EQ(c.error, 0);
      EXPECT_EQ(file.view(), "0123456789");
    } catch (const IoError& e) {
      EXPECT_EQ(e.error_number(), c.error);
      EXPECT_STREQ(e.reason(), c.reason);
      EXPECT_EQ(e.what(), (dir / c.name).string() + ": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace kab
