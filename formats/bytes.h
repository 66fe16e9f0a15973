// bytes: the byte strings every module passes around, the one bounded reader of binary input, and
// whole-file reading and buffered writing with errors that name the file and the system's reason.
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

// A whole file in memory. Unlike a Bytes it is not zero-filled before the read, which for a file
// of megabytes costs about as much as the read itself; padding zero bytes follow the end, for
// readers that copy or compare in whole blocks.
//
// Read takes only a regular file of at most max_size bytes. It opens without blocking, since open()
// of a FIFO waits for a writer that may never come, and looks at what it opened before reading: a
// FIFO or a device throws IoError(kNotRegularFile), a bigger file EFBIG, memory running out ENOMEM.
// With kNoFollow a symbolic link in the file's place is refused (ELOOP) instead of followed.
enum class Follow { kLinks, kNoFollow };
// A large file's buffer is pages mapped for it alone (file_io.cpp); any other comes from new[].
struct FileBufferRelease {
  void (*unmap)(char* data, size_t size) = nullptr;
  size_t mapped = 0;
  void operator()(char* data) const {
    if (unmap != nullptr) {
      unmap(data, mapped);
    } else {
      delete[] data;
    }
  }
};
class FileBytes {
 public:
  static FileBytes Read(const fs::path& path, uint64_t max_size, size_t padding = 0,
                        Follow follow = Follow::kLinks);  // throws IoError
  static FileBytes Copy(BytesView bytes, size_t padding = 0);
  BytesView view() const { return BytesView(data_.get(), size_); }
  size_t size() const { return size_; }

 private:
  using Buffer = std::unique_ptr<char[], FileBufferRelease>;
  static Buffer Allocate(size_t size);

  Buffer data_;
  size_t size_ = 0;
};

// The whole file, for small files, as FileBytes::Read takes it; throws IoError.
Bytes ReadWholeFile(const fs::path& path, uint64_t max_size, Follow follow = Follow::kLinks);

// The parts one after the other, in one allocation.
Bytes Concat(std::initializer_list<BytesView> parts);

// A file created (or emptied) at construction and written through a buffer. Every failure, the
// final flush included, throws IoError, so a full disk is never reported as success.
class OutputFile {
 public:
  static constexpr size_t kBufferSize = 1 << 16;
  // kTruncate writes into an existing file (keeping its links and mode); kReplace puts a new file
  // in its place; kTemporaryBeside leaves path alone and creates a new "<name>.XXXXXX.tmp" beside
  // it (path() then names the temporary), for a caller that renames it over path when done.
  enum class Create { kTruncate, kReplace, kTemporaryBeside };
  explicit OutputFile(const fs::path& path, Create how = Create::kTruncate);
  // No file: the bytes collect in memory(), for a compile whose outputs are only looked at (an
  // editor's checks), so that nothing is written to disk.
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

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
  void Close();  // flushes and closes; throws IoError
  uint64_t size() const { return written_; }
  const fs::path& path() const { return path_; }
  // Of an OutputFile in memory: what was written, complete after Close().
  const Bytes& memory() const { return memory_; }

 private:
  void WriteSlow(BytesView bytes);
  void WriteAll(const char* data, size_t size);
  void Flush();
  fs::path path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  bool in_memory_ = false;
  Bytes memory_;
};

// Writes a whole file at once through OutputFile.
void WriteWholeFile(const fs::path& path, BytesView bytes,
                    OutputFile::Create how = OutputFile::Create::kTruncate);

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

// Puts a file with these bytes at path so that a crash or a full disk leaves either the old file or
// the new one, never a mix: a new temporary file "<name>.XXXXXX.tmp" in the same directory is
// written, synced and closed, renamed over path, and the directory synced. Any failure removes the
// temporary file and throws ReplaceError. A new file gets new_mode (0644 unless told) less the
// umask; a replaced file keeps the old one's mode.
//
// The temporary file is locked (flock) from its creation to its rename, so that another process
// cleaning up can tell a save under way from what a killed one left behind.
void ReplaceFileSafely(const fs::path& path, BytesView bytes, unsigned new_mode = 0644);

// Removes the temporary files "<name>.XXXXXX.tmp" that a killed ReplaceFileSafely of path left
// behind: only those no living writer holds locked, and never through a symbolic link; failures are
// ignored.
void RemoveStaleTemporaries(const fs::path& path);


}  // namespace kab
