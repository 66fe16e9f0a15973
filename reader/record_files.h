// record_files: where the file a sound, music, picture or program record names is found, the one
// rule of the reader's that the compiler's and the route checker's warnings use too, so that what
// they call missing is what a reader would not find.
// The compiler puts "%P%" before a sound or picture name only when the line holds no "\\" byte, so
// a name with a character whose second byte is 0x5C (ソ is 0x83 0x5C), or with a directory, is
// relative to the current directory; novels compiled long ago carry such records, and programs
// never get "%P%". What the record names is tried first, then the same name in the novel directory.
// A bare program name is looked for in the novel directory first, then on PATH (never in the
// current directory): a novel that ships its tool means that one.
#pragma once

#include <optional>

#include "formats/cp932.h"
#include "reader/host.h"

namespace kab::reader {

// Neither from the root ("\\" or "/") nor on a drive ("A:").
inline bool IsRelativeRecordName(BytesView name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  return !(name.size() >= 2 && name[1] == ':');
}

// No directory in it: no "/" and no "\\" that is a character of its own (not a second byte).
inline bool IsBareRecordName(BytesView name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsLeadByte(name[i])) {
      ++i;
    } else if (name[i] == '/' || name[i] == '\\' || name[i] == ':') {
      return false;
    }
  }
  return !name.empty();
}

// name: as the page names it ("%P%" expanded); novel_directory ends with a separator, or is empty.
inline std::optional<fs::path> FindRecordFile(Storage& storage, BytesView novel_directory, BytesView name,
                                              bool program) {
  if (program && IsBareRecordName(name) && !novel_directory.empty()) {
    if (std::optional<fs::path> beside = storage.FindProgram(Concat({novel_directory, name}))) return beside;
    return storage.FindProgram(name);
  }
  std::optional<fs::path> found = program ? storage.FindProgram(name) : storage.FindFile(name);
  if (found || !IsRelativeRecordName(name) || novel_directory.empty()) return found;
  const Bytes beside = Concat({novel_directory, name});
  return program ? storage.FindProgram(beside) : storage.FindFile(beside);
}

// For the authors' warnings: whether a sound, music or picture record's file is there for the
// reader. One that is there but too large counts as there: the reader tells of it itself.
inline bool MediaFileIsThere(Storage& storage, BytesView novel_directory, BytesView name) {
  try {
    return FindRecordFile(storage, novel_directory, name, false).has_value();
  } catch (const IoError&) {
    return true;
  }
}

}  // namespace kab::reader
