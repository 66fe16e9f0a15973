// dos_path: the file names that a novel's records carry are DOS paths in CP932, written for a file
// system that ignores letter case; here they are turned into paths of this file system. A "\" byte
// separates directories unless it is the second byte of a double-byte character (表 is 0x95 0x5C),
// and a part that does not exist as written is looked up again without regard to ASCII letter case,
// first as the bytes stand and then converted to UTF-8.
// Trap: the common case, a name that exists as written, must cost one stat; the directory walk is
// only for names that miss.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "formats/bytes.h"
#include "formats/dos_name.h"

namespace kab::platform {

// The entries of the directories that names missed in, read once and kept until Forget. A page of
// 65,000 records naming missing files otherwise reads its directory 65,000 times. The keeper decides
// how long a listing may be trusted: files come and go between pages.
class DirectoryListings {
 public:
  // The entry names of directory ("" the current one, else ending with "/"); nullopt when it cannot
  // be read.
  const std::optional<std::vector<Bytes>>& Entries(const Bytes& directory);
  void Forget() { listings_.clear(); }
  // How many times a directory was read, kept or not: what the cache saves is counted, not timed.
  int scans() const { return scans_; }

 private:
  std::map<Bytes, std::optional<std::vector<Bytes>>> listings_;
  int scans_ = 0;
};

// The rule itself, shared with the browser's reader, is formats/dos_name's.
using kab::DosToSlashes;

// The entry (of any kind) that the DOS name stands for: the slashed name as it stands when it
// exists; else each part that does not exist as written is matched against its directory's
// entries ignoring ASCII letter case, as the bytes stand and then in UTF-8. An exact name beats
// case-insensitive matches, and of several of those the smallest name (byte order) is taken.
// "." , ".." and empty parts pass through. nullopt when some part has no match.
std::optional<fs::path> ResolveDosPath(BytesView name);

// ResolveDosPath, counting only a regular file (after symbolic links).
// With listings, a directory read for one name is kept there for the next.
std::optional<fs::path> FindExistingFile(BytesView name, DirectoryListings* listings = nullptr);

// Where to write the file a DOS name stands for: the existing entry when there is one; else the
// resolved directory part (as written when it does not resolve) with the file-name part as given.
fs::path PathForWriting(BytesView name);

}  // namespace kab::platform
