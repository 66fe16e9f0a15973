#include "formats/bytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kab {

namespace {
constexpr size_t kBufferSize = OutputFile::kBufferSize;

std::string DescribeIo(const fs::path& path, int error_number) {
  return path.string() + ": " + std::strerror(error_number);
}
}  // namespace

IoError::IoError(const fs::path& path, int error_number)
    : std::runtime_error(DescribeIo(path, error_number)), path_(path), errno_(error_number) {}

uint8_t ByteReader::u8() {
  if (pos_ >= data_.size()) {
    failed_ = true;
    return 0;
  }
  return data_[pos_++];
}

int32_t ByteReader::i32le() {
  if (remaining() < 4) {
    failed_ = true;
    pos_ = data_.size();
    return 0;
  }
  uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
               uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
  pos_ += 4;
  return static_cast<int32_t>(v);
}

BytesView ByteReader::take(size_t n) {
  if (remaining() < n) {
    failed_ = true;
    pos_ = data_.size();
    return {};
  }
  BytesView v(reinterpret_cast<const char*>(data_.data()) + pos_, n);
  pos_ += n;
  return v;
}

void ByteReader::seek(size_t offset) {
  if (offset > data_.size()) {
    failed_ = true;
    pos_ = data_.size();
    return;
  }
  pos_ = offset;
}

FileBytes FileBytes::Read(const fs::path& path, size_t padding) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError(path, errno);
  auto fail = [&](int e) {
    ::close(fd);
    throw IoError(path, e);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  // Sized once from fstat, one byte more to see the end, and read straight in; the loop still
  // copes with files that grow or report no size (pipes, /proc).
  size_t capacity = S_ISREG(st.st_mode) ? size_t(st.st_size) + 1 : kBufferSize;
  FileBytes file;
  file.data_ = std::make_unique_for_overwrite<char[]>(capacity + padding);
  for (;;) {
    if (file.size_ == capacity) {
      auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity + padding);
      std::memcpy(bigger.get(), file.data_.get(), file.size_);
      file.data_ = std::move(bigger);
      capacity *= 2;
    }
    ssize_t n = ::read(fd, file.data_.get() + file.size_, capacity - file.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    file.size_ += size_t(n);
  }
  ::close(fd);
  std::memset(file.data_.get() + file.size_, 0, padding);
  return file;
}

FileBytes FileBytes::Copy(BytesView bytes, size_t padding) {
  FileBytes file;
  file.data_ = std::make_unique_for_overwrite<char[]>(bytes.size() + padding);
  std::memcpy(file.data_.get(), bytes.data(), bytes.size());
  std::memset(file.data_.get() + bytes.size(), 0, padding);
  file.size_ = bytes.size();
  return file;
}

Bytes ReadWholeFile(const fs::path& path) { return Bytes(FileBytes::Read(path).view()); }

Bytes WithTrailingSlash(Bytes directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

Bytes Concat(std::initializer_list<BytesView> parts) {
  size_t n = 0;
  for (BytesView p : parts) n += p.size();
  Bytes out;
  out.reserve(n);
  for (BytesView p : parts) out.append(p);
  return out;
}

namespace {
int CreateTemporaryBeside(const fs::path& path, Bytes& temporary);
}  // namespace

OutputFile::OutputFile(const fs::path& path, Create how) : path_(path) {
  if (how == Create::kTemporaryBeside) {
    Bytes temporary;
    fd_ = CreateTemporaryBeside(path, temporary);
    if (fd_ < 0) throw IoError(path, errno);
    path_ = temporary;
    buffer_ = std::make_unique<char[]>(kBufferSize);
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
  buffer_ = std::make_unique<char[]>(kBufferSize);
}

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

void OutputFile::WriteSlow(BytesView bytes) {
  Flush();
  if (bytes.size() >= kBufferSize) {
    WriteAll(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::WriteAll(const char* data, size_t size) {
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

void OutputFile::Flush() {
  size_t used = used_;
  used_ = 0;
  WriteAll(buffer_.get(), used);
}

void OutputFile::Close() {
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

Bytes UpperCase(BytesView text) {
  Bytes out(text);
  for (char& c : out) c = UpperCaseByte(c);
  return out;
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
// but with mode 0644 so that the umask and the directory's default ACL apply as to any new file.
int CreateTemporaryBeside(const fs::path& path, Bytes& temporary) {
  constexpr size_t kNameMax = 255;
  constexpr size_t kSuffixSize = sizeof(".XXXXXX.tmp") - 1;
  Bytes name = path.filename().string();
  if (name.size() > kNameMax - kSuffixSize) name.resize(kNameMax - kSuffixSize);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = (path.parent_path() / (name + "." + UniqueSuffix() + ".tmp")).string();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void ReplaceFileSafely(const fs::path& path, BytesView bytes) {
  struct stat old {};
  bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Bytes temporary;
  int fd = CreateTemporaryBeside(path, temporary);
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
  // close() releases the descriptor even when it reports an error.
  if (::close(fd) != 0) fail(errno, false);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, false);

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

void CopyFileSafely(const fs::path& from, const fs::path& to) {
  ReplaceFileSafely(to, ReadWholeFile(from));
}

}  // namespace kab

namespace kab {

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
    if (entry.is_regular_file(error)) fs::remove(entry.path(), error);
  }
}

}  // namespace kab
