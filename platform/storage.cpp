#include "platform/storage.h"

#include <cerrno>

#include "file_io/file_io.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/user_data.h"

namespace kab::platform {

Bytes FileStorage::ReadFile(BytesView name, uint64_t max_size) {
  return ReadWholeFile(ExistingOrAsGiven(name), max_size);
}

std::optional<fs::path> FileStorage::FindFile(BytesView name) {
  std::optional<fs::path> found = FindExistingFile(name, &listings_);
  // Without KeepListings(true) the next lookup reads directories afresh and sees files that came
  // or went meanwhile.
  if (!keep_listings_) listings_.Forget();
  std::error_code error;
  // file_size returns the largest value on failure, so error is tested after it: a file whose size
  // cannot be read is still returned, not reported as too big.
  if (found && fs::file_size(*found, error) > kMaxMediaFileSize && !error) throw IoError(*found, EFBIG);
  return found;
}

void FileStorage::KeepListings(bool keep) {
  keep_listings_ = keep;
  if (!keep) listings_.Forget();
}

void FileStorage::ReplaceFile(BytesView name, BytesView bytes) { ReplaceFileSafely(PathForWriting(name), bytes); }

void FileStorage::CopyUserDataFile(BytesView from, BytesView to) {
  CopyPrivateFile(ExistingOrAsGiven(from), PathForWriting(to));
}

void FileStorage::RemoveStaleTemporaries(BytesView name) { kab::RemoveStaleTemporaries(PathForWriting(name)); }

std::optional<bool> FileStorage::QueryReadOnly(BytesView name) {
  // Qualified because the bare name would find this member instead of the free function.
  return platform::QueryReadOnly(ExistingOrAsGiven(name));
}

bool FileStorage::CreateWriteProbe(const fs::path& file) { return platform::CreateWriteProbe(file); }

Bytes FileStorage::FallbackUserDataDirectory(BytesView novel_directory) {
  return NovelUserDataDirectory(novel_directory);
}

std::unique_ptr<reader::NovelLock> FileStorage::LockNovel(BytesView novel) {
  return platform::LockNovel(ExistingOrAsGiven(novel));
}

std::optional<fs::path> FileStorage::FindProgram(BytesView name) { return platform::FindProgram(name); }

bool FileStorage::IsNovelFile(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

Bytes FileStorage::ReadMarksName(BytesView novel_directory, BytesView base_name) {
  return Concat({NovelUserDataDirectory(novel_directory), base_name, ".KAR"});
}

Bytes FileStorage::AbsolutePath(const fs::path& path) { return fs::absolute(path).string(); }

}  // namespace kab::platform
