// file_set: the files the reader was given in the browser (a novel, its sounds and pictures, the
// saves), as a set of absolute paths in UTF-8, and the desktop's rules for finding what a DOS name
// in a record stands for among them: "\" separates unless it is the second byte of a double-byte
// character, and a part that is not there as written is matched ignoring ASCII letter case, first
// as the bytes stand and then converted to UTF-8; an exact name beats the others, and of several
// the smallest name wins. Directories are the paths' prefixes; none is empty.
// Trap: file names from the browser are UTF-8 while records are CP932, so most names with Japanese
// in them are found only by the UTF-8 pass, exactly as on a Linux disk.
#pragma once

#include <optional>
#include <set>

#include "formats/bytes.h"
#include "formats/dos_name.h"

namespace kab::web {

class FileSet {
 public:
  // Where relative names are looked up; ends with "/".
  explicit FileSet(Bytes current_directory = "/") : current_(std::move(current_directory)) {}
  void SetCurrentDirectory(Bytes directory) { current_ = std::move(directory); }

  void Add(BytesView path) { files_.emplace(path); }
  void Remove(BytesView path) { files_.erase(Bytes(path)); }
  void Clear() { files_.clear(); }
  bool HasFile(BytesView path) const { return files_.count(Bytes(path)) != 0; }

  // The entry (file or directory) a DOS name stands for; nullopt when some part has no match.
  std::optional<Bytes> Resolve(BytesView dos_name) const;
  // Resolve, counting only a file.
  std::optional<Bytes> FindFile(BytesView dos_name) const;
  // The existing entry, else the resolved directory (as written when it does not resolve) with the
  // last part as given.
  Bytes PathForWriting(BytesView dos_name) const;

 private:
  bool Exists(const Bytes& path) const;
  std::optional<Bytes> Match(const Bytes& directory, BytesView part) const;
  std::optional<Bytes> Walk(const Bytes& absolute) const;
  Bytes Absolute(BytesView slashed) const;

  Bytes current_;
  std::set<Bytes> files_;
};

// The rule is the disk's reader's own (formats/dos_name).
using kab::DosToSlashes;

}  // namespace kab::web
