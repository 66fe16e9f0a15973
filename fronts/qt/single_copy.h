// single_copy: one reader per user at a time. The first copy holds an exclusive lock on a file in
// $XDG_RUNTIME_DIR (else in a private directory of the user's own under the system's temporary
// directory); a second copy finds it held and ends at once.
// Trap: the lock belongs to the open file, so it ends with the process however it ends; nothing is
// ever written to the lock file, and a second copy opens it without changing it.
#pragma once

#include <filesystem>
#include <optional>

namespace kab::reader::qt {

class SingleCopyLock {
 public:
  enum class Result { kAcquired, kHeldElsewhere, kUnavailable };

  SingleCopyLock() = default;
  ~SingleCopyLock();
  SingleCopyLock(SingleCopyLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SingleCopyLock& operator=(SingleCopyLock&&) = delete;

  // Takes the lock in directory (created private when missing); kUnavailable when no lock file can
  // be had there, in which case the reader runs without one.
  Result Acquire(const std::filesystem::path& directory);

 private:
  int fd_ = -1;
};

// Where the lock lives: xdg_runtime_dir when it is an absolute directory, else where the novels'
// locks live (<temp>/kab-<uid>/ when it is the user's alone, else the user's data directory).
std::filesystem::path LockDirectory(const char* xdg_runtime_dir);

}  // namespace kab::reader::qt
