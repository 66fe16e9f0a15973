// safe_write: ReplaceFileSafely. The old file survives every failure (a file
// size limit hit mid-write, a directory that takes no new file, a missing directory, a directory in
// the way), no temporary file is left behind, and modes follow a normal create or the old file; a
// crash at any of its calls, which loses what no sync covered, leaves the old file or the new one,
// and the new one once it has returned.
// RemoveStaleTemporaries takes only what no living writer holds. FileBytes::Read takes regular
// files of bounded size only, and never waits on a FIFO.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_io/file_io.h"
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

// FileBytes::Read and FileBytes::Map, which take the same files and give the same bytes.
using FileReader = FileBytes (*)(const fs::path&, uint64_t, size_t, Follow);
const std::pair<const char*, FileReader> kFileReaders[] = {{"Read", FileBytes::Read}, {"Map", FileBytes::Map}};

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
  for (const auto& [how, read] : kFileReaders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + " " + c.name + " within " + std::to_string(c.max_size));
      try {
        FileBytes file = read(dir / c.name, c.max_size, 0, c.follow);
        EXPECT_EQ(c.error, 0);
        EXPECT_EQ(file.view(), "0123456789");
        EXPECT_FALSE(file.changed());
      } catch (const IoError& e) {
        EXPECT_EQ(e.error_number(), c.error);
        EXPECT_STREQ(e.reason(), c.reason);
        EXPECT_EQ(e.what(), (dir / c.name).string() + ": " + c.reason);
      }
    }
  }
}

// A buffer of a megabyte or more is mapped pages of its own, and a mapped file ends in zero pages
// for its padding: files on both sides of a page, a megabyte and a huge page read whole, their
// padding zero, and so does an empty one.
TEST(FileBytes, LargeFilesReadWholeWithTheirPadding) {
  kabtest::TempDir dir;
  for (const auto& [how, read] : kFileReaders) {
    for (size_t size : {size_t(0), size_t(4095), size_t(4096), size_t(8192), (size_t(1) << 20) - 65, size_t(1) << 20,
                        (size_t(2) << 20) - 64, (size_t(2) << 20) + 1, size_t(3'062'146)}) {
      SCOPED_TRACE(std::string(how) + " " + std::to_string(size));
      std::string bytes(size, '\0');
      for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 131 + i / 4096);
      kabtest::WriteFile(dir / "large", bytes);
      FileBytes file = read(dir / "large", kMaxRecordFileSize, 64, Follow::kLinks);
      ASSERT_EQ(file.size(), size);
      EXPECT_TRUE(file.view() == bytes);
      EXPECT_EQ(std::string(file.view().data() + size, 64), std::string(64, '\0'));
    }
  }
}

// A mapped file cut short by another writer (an editor saving in place) would end the program with
// SIGBUS where its lost pages are read: they read as zeros, and changed() tells the caller. The
// file's other mappings, and those made later, are not taken for changed; more files mapped at once
// than the guard holds are read instead.
TEST(FileBytes, AMappedFileCutShortReadsAsZerosAndSaysSo) {
  kabtest::TempDir dir;
  const size_t size = 5 * 4096 + 100;
  std::string bytes(size, 'k');
  kabtest::WriteFile(dir / "source", bytes);
  kabtest::WriteFile(dir / "other", bytes);
  FileBytes other = FileBytes::Map(dir / "other", kMaxSourceFileSize);
  FileBytes file = FileBytes::Map(dir / "source", kMaxSourceFileSize, 16);
  EXPECT_FALSE(file.changed());
  ASSERT_EQ(::truncate((dir / "source").c_str(), 4096), 0);
  size_t kept = 0, zeros = 0;
  for (char ch : file.view()) {
    kept += ch == 'k';
    zeros += ch == '\0';
  }
  EXPECT_EQ(kept, 4096u);
  EXPECT_EQ(zeros, size - 4096);
  EXPECT_TRUE(file.changed());
  EXPECT_FALSE(other.changed());
  EXPECT_TRUE(other.view() == bytes);
  EXPECT_FALSE(FileBytes::Map(dir / "other", kMaxSourceFileSize).changed());

  std::vector<FileBytes> many;
  for (int i = 0; i < 40; ++i) many.push_back(FileBytes::Map(dir / "other", kMaxSourceFileSize));
  for (const FileBytes& each : many) {
    EXPECT_TRUE(each.view() == bytes);
    EXPECT_FALSE(each.changed());
  }
}

}  // namespace
}  // namespace kab

// A crash loses what no sync covered. ReplaceFileSafely runs alone in kab-replace-file under
// strace, and its calls on the directory and its files are replayed on a disk that keeps a file's
// bytes only once an fsync of the file covered them, and the directory's names only once an fsync
// of the directory did; until then a crash may keep or lose each unsynced change (the names in the
// order they were made). At every point, before each call and after the last, every state a crash
// may leave holds the old file or the new one whole; once the save has reported success, the new one.
namespace kab {
namespace {

struct TracedCall {
  enum Kind { kOpen, kWrite, kSync, kClose, kRename, kUnlink } kind = kOpen;
  int fd = -1;
  Bytes path, to;  // kOpen: the path opened; kRename: from path to `to`; kUnlink: path
  Bytes bytes;     // kWrite: what was written
  bool directory = false, create = false, truncate = false;  // kOpen
  std::string what;                                         // the call, the directory's names short
};

// strace -xx writes every byte of a string as \xHH.
Bytes FromStraceHex(std::string_view text) {
  Bytes bytes;
  for (size_t i = 0; i + 4 <= text.size(); i += 4)
    bytes += char(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
  return bytes;
}

// The successful calls of the log on the directory or a file in it. A call of another kind on one
// of them fails the test: the disk below would not know what it did.
std::vector<TracedCall> ParseTrace(const std::string& log, const Bytes& directory) {
  static const std::regex call(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)(<.*>)?$)");
  static const std::regex quoted(R"re("((?:\\x[0-9a-f]{2})*)")re"), fd_path(R"(^(\d+)<((?:\\x[0-9a-f]{2})*)>)");
  auto ours = [&](const Bytes& path) { return path == directory || fs::path(path).parent_path() == directory; };
  auto shown = [&](const Bytes& path) {
    return path == directory ? Bytes("the directory") : fs::path(path).filename().string();
  };
  std::vector<TracedCall> calls;
  for (std::string_view text : kabtest::SplitLineViews(log, "\n")) {
    const std::string line(text);
    std::smatch m;
    if (!std::regex_match(line, m, call) || std::stol(m[3]) < 0) continue;
    const std::string name = m[1], args = m[2];
    std::vector<Bytes> strings;
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it)
      strings.push_back(FromStraceHex((*it)[1].str()));
    std::smatch fd;
    const bool on_fd = std::regex_search(args, fd, fd_path);
    TracedCall c;
    c.what = name + " ";
    if (name == "openat" && !strings.empty() && ours(strings[0])) {
      c.fd = std::stoi(m[3]);
      c.path = strings[0];
      c.directory = c.path == directory;
      c.create = args.find("O_CREAT") != std::string::npos;
      c.truncate = args.find("O_TRUNC") != std::string::npos;
      c.what += shown(c.path);
    } else if (name.starts_with("rename") && strings.size() == 2 && (ours(strings[0]) || ours(strings[1]))) {
      c.kind = TracedCall::kRename;
      c.path = strings[0];
      c.to = strings[1];
      c.what += shown(c.path) + " to " + shown(c.to);
    } else if (name.starts_with("unlink") && !strings.empty() && ours(strings[0])) {
      c.kind = TracedCall::kUnlink;
      c.path = strings[0];
      c.what += shown(c.path);
    } else if (on_fd && ours(FromStraceHex(fd[2].str()))) {
      c.fd = std::stoi(fd[1]);
      c.what += shown(FromStraceHex(fd[2].str()));
      if (name == "write") {
        c.kind = TracedCall::kWrite;
        c.bytes = strings.at(0).substr(0, size_t(std::stol(m[3])));
      } else if (name == "fsync" || name == "fdatasync") {
        c.kind = TracedCall::kSync;
      } else if (name == "close") {
        c.kind = TracedCall::kClose;
      } else {
        ADD_FAILURE() << "a call the crash model does not know: " << line;
        continue;
      }
    } else {
      continue;
    }
    calls.push_back(c);
  }
  return calls;
}

class CrashingDisk {
 public:
  // The directory starts with these files (path -> bytes), all of them synced.
  explicit CrashingDisk(const std::map<Bytes, Bytes>& files) {
    for (const auto& [path, bytes] : files) {
      names_[path] = files_.size();
      files_.push_back({bytes, bytes});
    }
    synced_names_ = names_;
  }

  void Apply(const TracedCall& c) {
    switch (c.kind) {
      case TracedCall::kOpen: {
        Handle& handle = handles_[c.fd] = {};
        handle.directory = c.directory;
        if (c.directory) break;
        if (!names_.contains(c.path)) {
          EXPECT_TRUE(c.create) << c.what;
          names_[c.path] = files_.size();
          files_.push_back({});
          unsynced_.push_back({c.path, c.path, names_[c.path]});
        }
        handle.file = names_[c.path];
        if (c.truncate) files_[handle.file].now.clear();
        break;
      }
      case TracedCall::kWrite: {
        Handle& handle = handles_.at(c.fd);
        Bytes& now = files_.at(handle.file).now;
        now.resize(std::max(now.size(), handle.offset + c.bytes.size()));
        now.replace(handle.offset, c.bytes.size(), c.bytes);
        handle.offset += c.bytes.size();
        break;
      }
      case TracedCall::kSync: {
        const Handle& handle = handles_.at(c.fd);
        if (handle.directory) {
          synced_names_ = names_;
          unsynced_.clear();
        } else {
          files_.at(handle.file).synced = files_.at(handle.file).now;
        }
        break;
      }
      case TracedCall::kClose: handles_.erase(c.fd); break;
      case TracedCall::kRename:
      case TracedCall::kUnlink: {
        auto it = names_.find(c.path);
        if (it == names_.end()) break;
        const size_t file = it->second;
        names_.erase(it);
        if (c.kind == TracedCall::kRename) names_[c.to] = file;
        unsynced_.push_back({c.path, c.kind == TracedCall::kRename ? c.to : Bytes(), file});
        break;
      }
    }
  }

  // What a crash now may leave at path (nullopt: no file): the synced names with each prefix of the
  // unsynced changes, and of each file its synced bytes or its bytes now.
  std::set<std::optional<Bytes>> AfterACrash(const Bytes& path) const {
    std::set<std::optional<Bytes>> states;
    std::map<Bytes, size_t> names = synced_names_;
    for (size_t kept = 0;; ++kept) {
      auto it = names.find(path);
      if (it == names.end()) {
        states.insert(std::nullopt);
      } else {
        states.insert(files_[it->second].synced);
        states.insert(files_[it->second].now);
      }
      if (kept == unsynced_.size()) break;
      const NameChange& change = unsynced_[kept];
      names.erase(change.from);
      if (!change.to.empty()) names[change.to] = change.file;
    }
    return states;
  }

 private:
  struct File {
    Bytes synced, now;
  };
  struct Handle {
    bool directory = false;
    size_t file = 0;
    size_t offset = 0;
  };
  struct NameChange {
    Bytes from, to;  // a new name: from is to; a removed one: to is empty
    size_t file = 0;
  };
  std::vector<File> files_;
  std::map<Bytes, size_t> names_, synced_names_;
  std::vector<NameChange> unsynced_;
  std::map<int, Handle> handles_;
};

std::string Shown(const std::optional<Bytes>& state) { return state ? '"' + *state + '"' : "no file"; }

// The crashes after which path holds neither the old file nor the new one, or, after the last
// call (the save has returned), anything but the new one.
std::vector<std::string> LostSaves(const std::vector<TracedCall>& calls, const std::map<Bytes, Bytes>& before,
                                   const Bytes& path, const Bytes& bytes) {
  std::optional<Bytes> old;
  if (before.contains(path)) old = before.at(path);
  CrashingDisk disk(before);
  std::vector<std::string> lost;
  for (size_t done = 0;; ++done) {
    for (const std::optional<Bytes>& state : disk.AfterACrash(path)) {
      const bool returned = done == calls.size();
      if (state == bytes || (!returned && state == old)) continue;
      lost.push_back(Shown(state) + (done == 0 ? " before the first call" : " after " + calls[done - 1].what) +
                     (returned ? " (the save had returned)" : ""));
    }
    if (done == calls.size()) break;
    disk.Apply(calls[done]);
  }
  return lost;
}

class ReplaceUnderCrashes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<fs::path> found = kabtest::FindOnPath("strace");
    if (!found) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh --tests installs it)";
    strace_ = *found;
    directory_ = fs::canonical(tmp_.path()).string();
    path_ = directory_ + "/NOVEL.D01";
  }

  // The calls of kab-replace-file path bytes on the directory, over the files given.
  std::vector<TracedCall> Trace(const std::map<Bytes, Bytes>& before, const Bytes& bytes) {
    for (const auto& [path, old] : before) kabtest::WriteFile(path, old);
    const fs::path log = tmp_ / "strace.log";
    kabtest::RunOptions options;
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot run under ptrace
    const kabtest::RunResult run =
        kabtest::Run(strace_, {"-f", "-y", "-xx", "-s", "65536", "-o", log.string(), "-e",
                               "trace=openat,write,pwrite64,writev,ftruncate,fsync,fdatasync,sync_file_range,"
                               "rename,renameat,renameat2,unlink,unlinkat,close",
                               kabtest::Program("kab-replace-file").string(), path_, bytes},
                     options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(kabtest::ReadFile(path_), bytes);
    const std::vector<TracedCall> calls = ParseTrace(kabtest::ReadFile(log), directory_);
    fs::remove(log);
    return calls;
  }

  kabtest::TempDir tmp_;
  fs::path strace_;
  Bytes directory_, path_;
};

const Bytes kNewBytes = "the new slot, longer than the old\r\n\x95\x5C";

TEST_F(ReplaceUnderCrashes, ASaveThatReturnedSurvivesACrashAtEveryCall) {
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "over an old file" : "a new file");
    tmp_.Empty();
    std::map<Bytes, Bytes> before;
    if (replacing) before[path_] = "old slot\r\n";
    const std::vector<TracedCall> calls = Trace(before, kNewBytes);
    ASSERT_FALSE(calls.empty()) << "strace logged no call on " << directory_;
    EXPECT_EQ(LostSaves(calls, before, path_, kNewBytes), std::vector<std::string>{});
  }
}

// The disk above sees a save that leaves out either sync, or renames before the file is synced,
// in the very calls of the real one: the test above would fail on each.
TEST_F(ReplaceUnderCrashes, EachMissingSyncLosesASave) {
  const std::map<Bytes, Bytes> before = {{path_, "old slot\r\n"}};
  const std::vector<TracedCall> calls = Trace(before, kNewBytes);
  auto rename =
      std::find_if(calls.begin(), calls.end(), [](const TracedCall& c) { return c.kind == TracedCall::kRename; });
  ASSERT_NE(rename, calls.end());
  const size_t renamed = size_t(rename - calls.begin());
  size_t file_sync = 0, directory_sync = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == TracedCall::kSync) (i < renamed ? file_sync : directory_sync) = i;
  ASSERT_NE(file_sync, 0u);
  ASSERT_NE(directory_sync, 0u);

  auto without = [&](size_t at) {
    std::vector<TracedCall> changed = calls;
    changed.erase(changed.begin() + long(at));
    return changed;
  };
  std::vector<TracedCall> rename_first = without(renamed);
  rename_first.insert(rename_first.begin() + long(file_sync), calls[renamed]);
  const std::pair<const char*, std::vector<TracedCall>> faults[] = {
      {"without the file's fsync", without(file_sync)},
      {"without the directory's fsync", without(directory_sync)},
      {"renamed before the file's fsync", rename_first},
  };
  for (const auto& [what, changed] : faults)
    EXPECT_NE(LostSaves(changed, before, path_, kNewBytes), std::vector<std::string>{}) << what;
}

}  // namespace
}  // namespace kab
