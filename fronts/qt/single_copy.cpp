#include "fronts/qt/single_copy.h"

#include "platform/user_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kab::reader::qt {

namespace fs = std::filesystem;

SingleCopyLock::~SingleCopyLock() {
  if (fd_ >= 0) ::close(fd_);
}

SingleCopyLock::Result SingleCopyLock::Acquire(const fs::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return Result::kUnavailable;
  // A directory someone else made under a shared temporary directory is not trusted.
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return Result::kUnavailable;
  const fs::path file = directory / "kab.lock";
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kUnavailable;
  // The lock belongs to this open file, so a second Acquire on the same directory answers
  // kHeldElsewhere even within one process.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kUnavailable;
  }
  // The old descriptor is closed last, so a failed Acquire leaves an earlier lock held.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return Result::kAcquired;
}

fs::path LockDirectory(const char* xdg_runtime_dir) {
  std::error_code error;
  if (xdg_runtime_dir && xdg_runtime_dir[0] == '/' && fs::is_directory(xdg_runtime_dir, error))
    return fs::path(xdg_runtime_dir);
  // The novels' locks' rule: a shared temporary directory only where no other user holds our place
  // in it, else the reader's own data directory.
  if (std::optional<fs::path> directory = platform::LockDirectory()) return *directory;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  return temp / ("kab-" + std::to_string(::getuid()));
}

}  // namespace kab::reader::qt
