// bytes: the byte strings every module passes around, the one bounded reader of binary input, the
// buffered sink that records are written to, and the errors of file access (IoError, ReplaceError)
// that the reader's host interfaces throw. Opening, reading and writing files is file_io/file_io.h,
// which formats/, engine/ and reader/ do not name: the browser's module has no file system.
// Trap: novel text is Shift-JIS bytes; never hand a Bytes to anything that expects characters
// without going through cp932.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kab {

using Bytes = std::string;
using BytesView = std::string_view;
namespace fs = std::filesystem;

// A file that cannot be opened, read, created or written. what() is plain ASCII: the path and the
// system's reason, for the caller to put into its own message. reason() is the system's text for
// error_number(), or ours where the system has none (a FIFO in the place of a file).
class IoError : public std::runtime_error {
 public:
  IoError(const fs::path& path, int error_number);
  IoError(const fs::path& path, int error_number, const char* reason);
  const fs::path& path() const { return path_; }
  int error_number() const { return errno_; }
  const char* reason() const { return reason_; }

 private:
  fs::path path_;
  int errno_;
  const char* reason_;
};

// The reason of an input that is no regular file (a FIFO, a device, a socket, a directory).
inline constexpr char kNotRegularFile[] = "Not a regular file";

// The most each kind of input may hold; a bigger file is refused before it is read (EFBIG). The
// formats set them: an index has at most 6,803 entries (6,800 blocks and the three special ones),
// a record file's offsets are int32, a user data file is 51 lines of at most 255 bytes. The others
// are ours, far above anything real: kab.ini, a source, and the sounds and pictures that records
// name (the player and the picture loaders hold them whole in memory, some twice).
inline constexpr uint64_t kMaxIndexFileSize = 6803 * 13;
inline constexpr uint64_t kMaxRecordFileSize = (uint64_t(1) << 31) - 1;
inline constexpr uint64_t kMaxUserDataFileSize = 16 * 1024;
inline constexpr uint64_t kMaxSettingsFileSize = 64 * 1024;
inline constexpr uint64_t kMaxSourceFileSize = (uint64_t(1) << 32) - 1;
inline constexpr uint64_t kMaxMediaFileSize = uint64_t(256) << 20;
// KABREV reads the first 8,003 entries of an index, and a longer one only to see that its length is
// a multiple of 13.
inline constexpr uint64_t kMaxDecompilerIndexFileSize = uint64_t(1) << 20;

// Past the end: returns 0 or an empty view and sets failed(), which stays set.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  explicit ByteReader(BytesView data)
      : data_(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}

  uint8_t u8();
  int32_t i32le();
  BytesView take(size_t n);
  void seek(size_t offset);  // beyond the end sets failed()
  size_t offset() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ >= data_.size(); }
  bool failed() const { return failed_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The parts one after the other, in one allocation.
Bytes Concat(std::initializer_list<BytesView> parts);

// Bytes written through a buffer to wherever a subclass puts them: OutputFile (file_io/file_io.h)
// puts them in a file or in memory. The formats write records and index entries through a sink, so
// that they never name a file.
class ByteSink {
 public:
  static constexpr size_t kBufferSize = 1 << 16;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void Write(BytesView bytes) {
    if (used_ + bytes.size() <= kBufferSize) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      WriteSlow(bytes);
    }
    written_ += bytes.size();
  }
  void Put(char byte) {
    if (used_ == kBufferSize) Flush();
    buffer_[used_++] = byte;
    ++written_;
  }
  // A length byte and its bytes, with one test for room: every record of a novel is written so.
  void WriteRecord(uint8_t length, BytesView bytes) {
    if (used_ + 1 + bytes.size() <= kBufferSize) {
      char* at = buffer_.get() + used_;
      at[0] = static_cast<char>(length);
      std::memcpy(at + 1, bytes.data(), bytes.size());
      used_ += 1 + bytes.size();
      written_ += 1 + bytes.size();
    } else {
      Put(static_cast<char>(length));
      Write(bytes);
    }
  }
  uint64_t size() const { return written_; }

 protected:
  // Not zero-filled: a small output (a save slot) touches one page of its buffer, not sixteen.
  ByteSink() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}
  virtual ~ByteSink() = default;
  // Hands what the buffer holds to Drain and empties it.
  void Flush();
  // Puts bytes where they go; throws the subclass's error.
  virtual void Drain(const char* data, size_t size) = 0;

 private:
  void WriteSlow(BytesView bytes);
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
};

// A directory name with "/" added unless it ends with one; an empty name becomes "/".
Bytes WithTrailingSlash(Bytes directory);
// The stem of a file name: the name cut before its first "." (the whole name without one).
inline BytesView StemOf(BytesView file_name) { return file_name.substr(0, file_name.find('.')); }

// "a" to "z" become "A" to "Z"; no other byte changes.
Bytes UpperCase(BytesView text);
inline char UpperCaseByte(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// A failed ReplaceFileSafely: the file at path is as it was unless the rename had already put the
// new one in its place (a failed fsync of the directory). created() is false when not even the
// temporary file could be made, which is how a directory that takes no new files shows.
class ReplaceError : public IoError {
 public:
  ReplaceError(const fs::path& path, int error_number, bool created)
      : IoError(path, error_number), created_(created) {}
  bool created() const { return created_; }

 private:
  bool created_;
};

}  // namespace kab
