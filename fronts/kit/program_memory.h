// program_memory: the reader's "always" and "never" for a novel's programs, kept between runs in
// one file of the reader's configuration directory (programs.txt):
//   never SHA256 PATH                   no program of the novel runs
//   always SHA256 PATH PROGRAM FILE     this program of the novel runs without a question
// SHA256 is the novel's digest (of its .kab and its .kaj, which together decide what runs), PATH
// the .kab's path, PROGRAM the program's path as resolved and FILE that file's identity (device,
// inode, size, change time). Paths are written with "%XX" for "%", blanks and control bytes, so
// that no novel's name can break a line or forge another.
// Trap: a changed novel, or another program file (planted beside the novel, or replaced at the
// same path), is new: its question is asked again, and a "never" replaces the novel's lines.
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
