// file_io: whole-file reading, buffered writing and the safe replace, on POSIX calls. A library of
// its own, apart from formats/, so that a build with no file system of its own (the web reader's
// module) takes the byte strings and the bounded reader without any of this.
#include "file_io/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kab {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

void Unmap(char* data, size_t size) { ::munmap(data, size); }

// The mapped files, for the SIGBUS handler: a fixed table, since the handler may neither lock nor
// allocate. A file mapped when the table is full is read instead.
struct GuardedMapping {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> changed{false};
};
constexpr size_t kGuardedMappings = 16;
GuardedMapping g_mappings[kGuardedMappings];
struct sigaction g_previous_sigbus {};

GuardedMapping* FindMapping(uintptr_t address) {
  for (GuardedMapping& m : g_mappings) {
    uintptr_t start = m.start.load(std::memory_order_acquire);
    if (start != 0 && address >= start && address - start < m.size.load(std::memory_order_relaxed)) return &m;
  }
  return nullptr;
}

// A page of a mapped file that went: a zero page in its place, and the mapping marked. Any other
// SIGBUS goes to what was there before (the default ends the program).
void OnSigbus(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (GuardedMapping* m = FindMapping(address)) {
    const uintptr_t page_size = uintptr_t(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      m->changed.store(true, std::memory_order_relaxed);
      return;
    }
  }
  if (g_previous_sigbus.sa_flags & SA_SIGINFO) {
    if (g_previous_sigbus.sa_sigaction != nullptr) return g_previous_sigbus.sa_sigaction(signal, info, context);
  } else if (g_previous_sigbus.sa_handler != SIG_DFL && g_previous_sigbus.sa_handler != SIG_IGN) {
    return g_previous_sigbus.sa_handler(signal);
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault comes again on return, now to end the program
}

void GuardMappings() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &g_previous_sigbus) == 0;
  }();
  (void)installed;
}

GuardedMapping* RegisterMapping(char* start, size_t size) {
  for (GuardedMapping& m : g_mappings) {
    uintptr_t expected = 0;
    if (m.start.load(std::memory_order_relaxed) != 0) continue;
    m.size.store(size, std::memory_order_relaxed);
    m.changed.store(false, std::memory_order_relaxed);
    if (m.start.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(start), std::memory_order_release))
      return &m;
  }
  return nullptr;
}

void UnmapFile(char* data, size_t size) {
  if (GuardedMapping* m = FindMapping(reinterpret_cast<uintptr_t>(data)))
    m->start.store(0, std::memory_order_release);
  ::munmap(data, size);
}

// The file opened as every reader of outside files opens it: not waiting on a FIFO, not through a
// link unless asked, and only a regular file of at most max_size bytes; its status in st.
int OpenBoundedFile(const fs::path& path, uint64_t max_size, Follow follow, struct stat& st) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow == Follow::kNoFollow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw IoError(path, errno);
  auto fail = [&](int e, const char* reason = nullptr) {
    ::close(fd);
    if (reason != nullptr) throw IoError(path, e, reason);
    throw IoError(path, e);
  };
  if (::fstat(fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (!S_ISREG(st.st_mode)) fail(EINVAL, kNotRegularFile);
  // A regular file never blocks a read; the flag went only to keep open() from waiting.
  if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) fail(errno);
  if (uint64_t(st.st_size) > max_size) fail(EFBIG);
  return fd;
}

}  // namespace

bool FileBytes::changed() const {
  if (data_.get_deleter().unmap != UnmapFile) return false;
  const GuardedMapping* m = FindMapping(reinterpret_cast<uintptr_t>(data_.get()));
  return m != nullptr && m->changed.load(std::memory_order_relaxed);
}

FileBytes FileBytes::Map(const fs::path& path, uint64_t max_size, size_t padding, Follow follow) {
  struct stat st {};
  const int fd = OpenBoundedFile(path, max_size, follow, st);
  const size_t size = size_t(st.st_size);
  if (size == 0) {
    // Nothing to map, or a file whose size says nothing (those of /proc): read as Read reads.
    ::close(fd);
    return Read(path, max_size, padding, follow);
  }
  GuardMappings();
  // The file's pages, then zero pages for the padding: one anonymous reservation, the file mapped
  // over its start. The last page of the file reads as zeros past the end.
  const size_t page_size = size_t(::sysconf(_SC_PAGESIZE));
  const size_t file_pages = (size + page_size - 1) / page_size * page_size;
  const size_t total = (size + padding + page_size - 1) / page_size * page_size;
  void* reserved = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) {
    ::close(fd);
    throw IoError(path, ENOMEM);
  }
  char* start = static_cast<char*>(reserved);
  GuardedMapping* guard = RegisterMapping(start, file_pages);
  if (guard == nullptr ||
      ::mmap(start, file_pages, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
    if (guard != nullptr) guard->start.store(0, std::memory_order_release);
    ::munmap(start, total);
    ::close(fd);
    return Read(path, max_size, padding, follow);
  }
  ::close(fd);
  FileBytes file;
  file.data_ = Buffer(start);
  file.data_.get_deleter() = {UnmapFile, total};
  file.size_ = size;
  return file;
}

// A buffer of megabytes is faulted in page by page while read() fills it, and each fault zeroes a
// fresh 4 KiB page: for a novel of 3 MB that cost as much as the read. Mapped on its own, aligned
// to 2 MiB and offered to the kernel for huge pages, it takes a fault for each 2 MiB instead.
FileBytes::Buffer FileBytes::Allocate(size_t size) {
  if (size < kHugePage / 2) return Buffer(std::make_unique_for_overwrite<char[]>(size).release());
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* mapped = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // The whole huge pages inside the mapping are kept, the rest given back.
  char* start = static_cast<char*>(mapped);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
  if (aligned > start) ::munmap(start, size_t(aligned - start));
  char* end = start + rounded + kHugePage;
  if (end > aligned + rounded) ::munmap(aligned + rounded, size_t(end - (aligned + rounded)));
  ::madvise(aligned, rounded, MADV_HUGEPAGE);
  Buffer buffer(aligned);
  buffer.get_deleter() = {Unmap, rounded};
  return buffer;
}

FileBytes FileBytes::Read(const fs::path& path, uint64_t max_size, size_t padding, Follow follow) {
  struct stat st {};
  const int fd = OpenBoundedFile(path, max_size, follow, st);
  auto fail = [&](int e) {
    ::close(fd);
    throw IoError(path, e);
  };
  // Sized once from fstat, one byte more to see the end, and read straight in; the loop still
  // copes with a file that grows meanwhile, up to max_size.
  size_t capacity = size_t(st.st_size) + 1;
  FileBytes file;
  try {
    file.data_ = Allocate(capacity + padding);
    for (;;) {
      if (file.size_ == capacity) {
        if (file.size_ > max_size) fail(EFBIG);
        size_t next = size_t(std::min<uint64_t>(2 * uint64_t(capacity), max_size + 1));
        Buffer bigger = Allocate(next + padding);
        std::memcpy(bigger.get(), file.data_.get(), file.size_);
        file.data_ = std::move(bigger);
        capacity = next;
      }
      ssize_t n = ::read(fd, file.data_.get() + file.size_, capacity - file.size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      if (n == 0) break;
      file.size_ += size_t(n);
    }
  } catch (const std::bad_alloc&) {
    fail(ENOMEM);
  }
  if (file.size_ > max_size) fail(EFBIG);
  ::close(fd);
  std::memset(file.data_.get() + file.size_, 0, padding);
  return file;
}

FileBytes FileBytes::Copy(BytesView bytes, size_t padding) {
  FileBytes file;
  file.data_.reset(std::make_unique_for_overwrite<char[]>(bytes.size() + padding).release());
  std::memcpy(file.data_.get(), bytes.data(), bytes.size());
  std::memset(file.data_.get() + bytes.size(), 0, padding);
  file.size_ = bytes.size();
  return file;
}

Bytes ReadWholeFile(const fs::path& path, uint64_t max_size, Follow follow) {
  return Bytes(FileBytes::Read(path, max_size, 0, follow).view());
}

namespace {
int CreateTemporaryBeside(const fs::path& path, Bytes& temporary, unsigned new_mode);
}  // namespace

OutputFile::OutputFile(const fs::path& path, Create how) : path_(path) {
  if (how == Create::kTemporaryBeside) {
    Bytes temporary;
    fd_ = CreateTemporaryBeside(path, temporary, 0644);
    if (fd_ < 0) throw IoError(path, errno);
    path_ = temporary;
    return;
  }
  // Replacing by unlinking first gives a new file instead of truncating the old one, which some
  // file systems (ext4) follow with a forced flush at close.
  if (how == Create::kReplace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw IoError(path, EISDIR);
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw IoError(path, errno);
}

OutputFile::OutputFile() : in_memory_(true) {}

OutputFile::~OutputFile() {
  // Only reached without Close() when an exception is already on its way; keep what was
  // written and stay quiet.
  if (fd_ >= 0) {
    try {
      Flush();
    } catch (const IoError&) {
    }
    ::close(fd_);
  }
}

void OutputFile::Drain(const char* data, size_t size) {
  if (in_memory_) {
    memory_.append(data, size);
    return;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(path_, errno);
    }
    done += size_t(n);
  }
}

void OutputFile::Close() {
  if (in_memory_) {
    Flush();
    return;
  }
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    Flush();
  } catch (...) {
    fd_ = -1;
    ::close(fd);
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0) throw IoError(path_, errno);
}

void WriteWholeFile(const fs::path& path, BytesView bytes, OutputFile::Create how) {
  OutputFile out(path, how);
  out.Write(bytes);
  out.Close();
}

namespace {

// Six letters or digits, as mkstemp uses; from the kernel's random source, or from the clock and
// the process when that is not ready yet.
Bytes UniqueSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local uint64_t counter = 0;
  unsigned char raw[6];
  if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != ssize_t(sizeof raw)) {
    uint64_t mix = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (uint64_t(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15u);
    for (unsigned char& byte : raw) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
      mix *= 0xBF58476D1CE4E5B9u;
    }
  }
  Bytes out;
  for (unsigned char byte : raw) out += kChars[byte % (sizeof kChars - 1)];
  return out;
}

// Creates "<name>.XXXXXX.tmp" beside path the way mkstemp does (O_EXCL, a new name on a clash),
// but with new_mode so that the umask and the directory's default ACL apply as to any new file;
// and locks it. Between the creation and the lock another reader's clean-up may lock and remove
// the file: then the lock is ours but the name is gone (no links left), and another name is made.
int CreateTemporaryBeside(const fs::path& path, Bytes& temporary, unsigned new_mode) {
  constexpr size_t kNameMax = 255;
  constexpr size_t kSuffixSize = sizeof(".XXXXXX.tmp") - 1;
  Bytes name = path.filename().string();
  if (name.size() > kNameMax - kSuffixSize) name.resize(kNameMax - kSuffixSize);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = (path.parent_path() / (name + "." + UniqueSuffix() + ".tmp")).string();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fd;
    }
    struct stat st {};
    bool taken = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      taken = errno == EWOULDBLOCK;
    } else if (::fstat(fd, &st) == 0) {
      if (st.st_nlink > 0) return fd;
      taken = true;
    }
    int error_number = errno;
    ::close(fd);
    if (taken) continue;
    ::unlink(temporary.c_str());
    errno = error_number;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void ReplaceFileSafely(const fs::path& path, BytesView bytes, unsigned new_mode) {
  struct stat old {};
  bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Bytes temporary;
  int fd = CreateTemporaryBeside(path, temporary, new_mode);
  if (fd < 0) throw ReplaceError(path, errno, false);
  auto fail = [&](int error_number, bool close_it) {
    if (close_it) ::close(fd);
    ::unlink(temporary.c_str());
    throw ReplaceError(path, error_number, true);
  };
  if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) fail(errno, true);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, true);
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0) fail(errno, true);
  // The rename comes before the close, so the lock that keeps a clean-up away lasts as long as the
  // temporary name does.
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, true);
  // close() releases the descriptor even when it reports an error; the new file is in place then.
  if (::close(fd) != 0) throw ReplaceError(path, errno, true);

  // Without this the rename itself may be lost in a crash, leaving the old file after a save that
  // reported success. A file system that cannot sync directories says EINVAL: nothing to wait for.
  fs::path directory = path.parent_path();
  int dir_fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) throw ReplaceError(path, errno, true);
  if (::fsync(dir_fd) != 0 && errno != EINVAL) {
    int error_number = errno;
    ::close(dir_fd);
    throw ReplaceError(path, error_number, true);
  }
  ::close(dir_fd);
}

namespace {

// A temporary whose writer lives is locked by it (CreateTemporaryBeside); one that can be locked
// here belongs to nobody. The name is checked to be still the file locked before it is removed, and
// a symbolic link is neither followed nor removed.
void RemoveIfUnlocked(const fs::path& temporary) {
  int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat locked {}, named {};
  if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(temporary.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
    ::unlink(temporary.c_str());
  ::close(fd);
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& path) {
  constexpr size_t kNameMax = 255;
  constexpr size_t kSuffixSize = sizeof(".XXXXXX.tmp") - 1;
  Bytes name = path.filename().string();
  if (name.size() > kNameMax - kSuffixSize) name.resize(kNameMax - kSuffixSize);
  const Bytes prefix = name + ".";
  std::error_code error;
  fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    Bytes entry_name = entry.path().filename().string();
    if (entry_name.size() != prefix.size() + kSuffixSize - 1 || entry_name.compare(0, prefix.size(), prefix) != 0 ||
        entry_name.compare(entry_name.size() - 4, 4, ".tmp") != 0)
      continue;
    BytesView unique = BytesView(entry_name).substr(prefix.size(), 6);
    if (!std::all_of(unique.begin(), unique.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      continue;
    RemoveIfUnlocked(entry.path());
  }
}

}  // namespace kab
