#include "formats/bytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace kab {

namespace {

std::string DescribeIo(const fs::path& path, const char* reason) { return path.string() + ": " + reason; }
}  // namespace

IoError::IoError(const fs::path& path, int error_number) : IoError(path, error_number, std::strerror(error_number)) {}

IoError::IoError(const fs::path& path, int error_number, const char* reason)
    : std::runtime_error(DescribeIo(path, reason)), path_(path), errno_(error_number), reason_(reason) {}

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

void ByteSink::Flush() {
  size_t used = used_;
  used_ = 0;
  Drain(buffer_.get(), used);
}

void ByteSink::WriteSlow(BytesView bytes) {
  Flush();
  if (bytes.size() >= kBufferSize) {
    Drain(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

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

Bytes UpperCase(BytesView text) {
  Bytes out(text);
  for (char& c : out) c = UpperCaseByte(c);
  return out;
}

}  // namespace kab
