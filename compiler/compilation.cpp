#include "compiler/compilation.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kab {

bool BlockNumbers::Insert(BytesView name, int number) {
  const uint64_t word = PackName(name);
  for (size_t i = Home(word, name.size());; i = (i + 1) & (kSlots - 1)) {
    const uint16_t k = slots_[i];
    if (k == 0) {
      slots_[i] = static_cast<uint16_t>(number);
      words_.resize(size_t(number) + 1);
      lengths_.resize(size_t(number) + 1);
      words_[size_t(number)] = word;
      lengths_[size_t(number)] = static_cast<uint8_t>(name.size());
      return true;
    }
    if (words_[k] == word && lengths_[k] == name.size()) return false;
  }
}

int BlockNumbers::Find(uint64_t word, size_t length) const {
  for (size_t i = Home(word, length);; i = (i + 1) & (kSlots - 1)) {
    const uint16_t k = slots_[i];
    if (k == 0) return 0;
    if (words_[k] == word && lengths_[k] == length) return k;
  }
}

StagedOutputs::~StagedOutputs() {
  if (committed_) return;
  for (Staged& s : staged_) {
    const fs::path temporary = s.file->path();
    s.file.reset();
    ::unlink(temporary.c_str());
  }
}

OutputFile& StagedOutputs::Open(const fs::path& final_path) {
  struct stat st {};
  // A directory in the way would only show at the rename, after the whole run.
  if (::stat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw IoError(final_path, EISDIR);
  // A compile that was killed left its temporaries (hundreds of megabytes for a large novel); a
  // live one holds the lock on its own, which keeps them.
  RemoveStaleTemporaries(final_path);
  try {
    staged_.push_back({final_path, std::make_unique<OutputFile>(final_path, OutputFile::Create::kTemporaryBeside)});
  } catch (const IoError& e) {
    throw IoError(final_path, e.error_number());
  }
  return *staged_.back().file;
}

void StagedOutputs::Commit() {
  for (Staged& s : staged_) {
    try {
      s.file->Close();
    } catch (const IoError& e) {
      throw IoError(s.final_path, e.error_number());
    }
  }
  for (Staged& s : staged_) {
    // The old file goes first: ext4 follows a rename over an existing file with a forced flush of
    // the new one, which costs a large novel's compile more than the compile itself. A crash in
    // between loses the old file, not the new one, which is written already.
    if (::unlink(s.final_path.c_str()) != 0 && errno != ENOENT) throw IoError(s.final_path, errno);
    if (::rename(s.file->path().c_str(), s.final_path.c_str()) != 0) throw IoError(s.final_path, errno);
  }
  committed_ = true;
}

void PrintWarning(Console& console, Diagnostics& diagnostics, Msg msg, int32_t line_number, BytesView line,
                  std::optional<BlockPlace> block, bool gnu_line) {
  std::string number = std::to_string(line_number);
  console.WriteLine(Text(Msg::kSeparator));
  console.WriteLine(Concat({Text(Msg::kWarningPrefix), Text(msg), Text(Msg::kWarningLinePrefix), number,
                            Text(Msg::kWarningLineSuffix)}));
  if (block) console.WriteLine(Concat({Text(Msg::kWarningBlock), block->name}));
  console.WriteLine(line);
  if (!gnu_line) return;
  diagnostics.Warning(line_number, Text(msg));
  if (block) diagnostics.BlockNote(block->line_number, block->name);
}

}  // namespace kab
