#include "formats/bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kab {

namespace {
constexpr size_t kBufferSize = 1 << 16;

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

Bytes ReadWholeFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError(path, errno);
  Bytes out;
  char chunk[kBufferSize];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw IoError(path, e);
    }
    if (n == 0) break;
    out.append(chunk, size_t(n));
  }
  ::close(fd);
  return out;
}

OutputFile::OutputFile(const fs::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw IoError(path, errno);
  buffer_.reserve(kBufferSize);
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

void OutputFile::Write(BytesView bytes) {
  written_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    buffer_.append(bytes);
    Flush();
    return;
  }
  buffer_.append(bytes);
}

void OutputFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      buffer_.clear();
      throw IoError(path_, e);
    }
    done += size_t(n);
  }
  buffer_.clear();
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

void WriteWholeFile(const fs::path& path, BytesView bytes) {
  OutputFile out(path);
  out.Write(bytes);
  out.Close();
}

char UpperCaseByte(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

Bytes UpperCase(BytesView text) {
  Bytes out(text);
  for (char& c : out) c = UpperCaseByte(c);
  return out;
}

}  // namespace kab
