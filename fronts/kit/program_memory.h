// program_memory: the reader's "always" and "never" for a novel's programs, kept between runs in
// one file of the reader's configuration directory (programs.txt), one line a novel:
//   ANSWER SHA256 PATH      "always" or "never", the .kab's digest, the .kab's path
// The path is written with "%XX" for "%", blanks and control bytes, so that no novel's name can
// break a line or forge another.
// Trap: the identity is the path and the digest together: a changed .kab at the same path is a
// new novel, and its question is asked again; answering it replaces the old line of that path.
#pragma once

#include <optional>

#include "reader/host.h"

namespace kab::reader::kit {

class ProgramMemory {
 public:
  explicit ProgramMemory(fs::path file) : file_(std::move(file)) {}

  // kAlways or kNever as remembered for the request's novel; nullopt when nothing is, or the file
  // cannot be read (no file, not a regular file, larger than any real memory).
  std::optional<ProgramAnswer> Find(const ProgramRequest& request) const;
  // Writes the answer (kAlways or kNever) through the safe replace, creating the directory 0700;
  // false when that fails.
  bool Store(const ProgramRequest& request, ProgramAnswer answer) const;

  const fs::path& file() const { return file_; }

 private:
  fs::path file_;
};

}  // namespace kab::reader::kit
