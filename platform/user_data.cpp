#include "platform/user_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file_io/file_io.h"
#include "platform/system.h"

namespace kab::platform {

namespace {

// FNV-1a: stable across runs and builds, which std::hash is not promised to be.
Bytes HashName(BytesView name) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  // Sixteen digits, padded with zeros, and the terminating NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A directory of this user's alone: made 0700, or already there as a directory (no link) that the
// user owns and no one else may enter.
bool PrivateDirectory(const fs::path& directory) {
  // EEXIST is no failure yet: lstat then judges what stands there. Mode 0750 is refused, since
  // 0750 & 077 leaves 050.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// Holds the flock for as long as it lives and closes the descriptor to release it; -1 marks a lock
// that holds nothing. Not copyable, as two owners would close the same descriptor.
class FileLock : public reader::NovelLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

Bytes NovelUserDataDirectory(BytesView novel_directory) {
  fs::path directory = fs::path(DefaultUserDataDirectory()) / HashName(WithTrailingSlash(Bytes(novel_directory)));
  ::mkdir(directory.c_str(), 0700);  // a failure shows at the first write
  return WithTrailingSlash(directory.string());
}

void CopyPrivateFile(const fs::path& from, const fs::path& to) {
  ReplaceFileSafely(to, ReadWholeFile(from, kMaxUserDataFileSize, Follow::kNoFollow), 0600);
}

std::optional<fs::path> LockDirectory() {
  fs::path directory;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr && runtime[0] == '/') {
    directory = fs::path(runtime) / "kab";
    if (PrivateDirectory(directory)) return directory;
  }
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  directory = temp / ("kab-" + std::to_string(::geteuid()));
  if (PrivateDirectory(directory)) return directory;
  // Another user can make <temp>/kab-<uid> first (or leave it open to others) and so switch every
  // lock off: then the locks live under the reader's own data directory, which nobody else claims.
  directory = fs::path(DefaultUserDataDirectory()) / "locks";
  if (PrivateDirectory(directory)) return directory;
  return std::nullopt;
}

std::unique_ptr<reader::NovelLock> LockNovel(const fs::path& record_file) {
  std::error_code error;
  fs::path identity = fs::weakly_canonical(fs::absolute(record_file, error), error);
  std::optional<fs::path> directory = LockDirectory();
  if (!directory) return std::make_unique<FileLock>(-1);
  fs::path file = *directory / ("novel-" + HashName(identity.string()) + ".lock");
  // O_NONBLOCK keeps the open from waiting if a FIFO stands under the name; flock needs no write
  // access.
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::make_unique<FileLock>(-1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held) return nullptr;
    return std::make_unique<FileLock>(-1);
  }
  return std::make_unique<FileLock>(fd);
}

}  // namespace kab::platform
