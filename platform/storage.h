// storage: the reader's Storage on this file system. DOS names are found as dos_path finds them,
// files are read whole, and every write is a safe replace, so a failed or killed save leaves the
// old file whole. Fronts use it as it is; a mode that must write nowhere derives from it.
#pragma once

#include "platform/dos_path.h"
#include "reader/host.h"

namespace kab::platform {

class FileStorage : public reader::Storage {
 public:
  Bytes ReadFile(BytesView name, uint64_t max_size) override;
  std::optional<fs::path> FindFile(BytesView name) override;
  void KeepListings(bool keep) override;
  void ReplaceFile(BytesView name, BytesView bytes) override;
  void CopyUserDataFile(BytesView from, BytesView to) override;
  void RemoveStaleTemporaries(BytesView name) override;
  std::optional<bool> QueryReadOnly(BytesView name) override;
  bool CreateWriteProbe(const fs::path& file) override;
  Bytes FallbackUserDataDirectory(BytesView novel_directory) override;
  std::unique_ptr<reader::NovelLock> LockNovel(BytesView novel) override;
  std::optional<fs::path> FindProgram(BytesView name) override;
  bool IsNovelFile(const fs::path& path) override;
  Bytes AbsolutePath(const fs::path& path) override;
  // "<base name>.KAR" in NovelUserDataDirectory(novel_directory).
  Bytes ReadMarksName(BytesView novel_directory, BytesView base_name) override;

  // How many directories were read to match names that missed.
  int DirectoryScans() const { return listings_.scans(); }

 private:
  DirectoryListings listings_;
  bool keep_listings_ = false;
};

}  // namespace kab::platform
