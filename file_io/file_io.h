// file_io: opening, reading and writing files on POSIX calls: a whole file read with its bounds,
// buffered writing, and the safe replace. Only the programs and the layers that touch the disk link
// it (platform/, the compiler, the decompiler, the checker, the fronts' programs, the tools); the
// formats, the engine and the reader's core do not, so that the browser's module, which has no file
// system, builds from them as they are (cmake/Layering.cmake holds the rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/bytes.h"

namespace kab {

// A whole file in memory. Unlike a Bytes it is not zero-filled before the read, which for a file
// of megabytes costs about as much as the read itself; padding zero bytes follow the end, for
// readers that copy or compare in whole blocks.
//
// Read takes only a regular file of at most max_size bytes. It opens without blocking, since open()
// of a FIFO waits for a writer that may never come, and looks at what it opened before reading: a
// FIFO or a device throws IoError(kNotRegularFile), a bigger file EFBIG, memory running out ENOMEM.
// With kNoFollow a symbolic link in the file's place is refused (ELOOP) instead of followed.
enum class Follow { kLinks, kNoFollow };
// The reason of a mapped file that shrank while it was read (FileBytes::changed).
inline constexpr char kFileChanged[] = "The file changed while it was read";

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
  // The same bytes, mapped instead of read: no fresh pages to zero and fill and no copy, for a
  // program that reads a large file once (the compiler's source, the decompiler's records). Takes
  // and refuses what Read does; the file is as it was at the open. A file that shrinks while it is
  // mapped (an editor writing it in place) would stop the program with SIGBUS at its lost pages:
  // they read as zero bytes instead, and changed() says so, for the caller to report the file as
  // unreadable rather than trust what it saw.
  static FileBytes Map(const fs::path& path, uint64_t max_size, size_t padding = 0,
                       Follow follow = Follow::kLinks);  // throws IoError
  static FileBytes Copy(BytesView bytes, size_t padding = 0);
  BytesView view() const { return BytesView(data_.get(), size_); }
  size_t size() const { return size_; }
  // Of a mapped file: some of its pages went while it was mapped (they read as zeros). The reason
  // to report then is kFileChanged.
  bool changed() const;

 private:
  using Buffer = std::unique_ptr<char[], FileBufferRelease>;
  static Buffer Allocate(size_t size);

  Buffer data_;
  size_t size_ = 0;
};

// The whole file, for small files, as FileBytes::Read takes it; throws IoError.
Bytes ReadWholeFile(const fs::path& path, uint64_t max_size, Follow follow = Follow::kLinks);

// A file created (or emptied) at construction and written through a buffer. Every failure, the
// final flush included, throws IoError, so a full disk is never reported as success.
class OutputFile final : public ByteSink {
 public:
  // kTruncate writes into an existing file (keeping its links and mode); kReplace puts a new file
  // in its place; kTemporaryBeside leaves path alone and creates a new "<name>.XXXXXX.tmp" beside
  // it (path() then names the temporary), for a caller that renames it over path when done.
  enum class Create { kTruncate, kReplace, kTemporaryBeside };
  explicit OutputFile(const fs::path& path, Create how = Create::kTruncate);
  // No file: the bytes collect in memory(), for a compile whose outputs are only looked at (an
  // editor's checks), so that nothing is written to disk.
  OutputFile();
  ~OutputFile() override;

  void Close();  // flushes and closes; throws IoError
  const fs::path& path() const { return path_; }
  // Of an OutputFile in memory: what was written, complete after Close().
  const Bytes& memory() const { return memory_; }

 private:
  void Drain(const char* data, size_t size) override;
  fs::path path_;
  int fd_ = -1;
  bool in_memory_ = false;
  Bytes memory_;
};

// Writes a whole file at once through OutputFile.
void WriteWholeFile(const fs::path& path, BytesView bytes,
                    OutputFile::Create how = OutputFile::Create::kTruncate);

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
