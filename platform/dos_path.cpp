/*
 * Turns DOS names into paths of this file system. A name is first converted to slashes and tried
 * whole; only when that misses does WalkParts go through it part by part, matching a missing part
 * against its directory's entries. The listings come from a DirectoryListings, either the
 * caller's, which saves rereading between names, or one that lives for a single call. The public
 * functions differ in what they accept: any entry, a regular file, or a place to write.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include "formats/cp932.h"
#include "formats/dos_name.h"

namespace kab::platform {

namespace {

// lstat rather than stat, so a symbolic link counts as an entry even when its target is gone.
bool EntryExists(const Bytes& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::vector<Bytes>> ReadDirectory(const Bytes& directory) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<Bytes> names;
  while (const dirent* entry = ::readdir(dir)) {
    BytesView entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    names.emplace_back(entry_name);
  }
  ::closedir(dir);
  return names;
}

// The entry of directory (empty: the current one) that part stands for; directory ends with "/".
std::optional<Bytes> MatchInDirectory(const Bytes& directory, BytesView part, DirectoryListings& listings) {
  const std::optional<std::vector<Bytes>>& entries = listings.Entries(directory);
  if (!entries) return std::nullopt;
  DosPartMatch match(part);
  for (const Bytes& entry_name : *entries) match.Offer(entry_name);
  return match.Best();
}

// The slashed name with each part that misses replaced by its match, from the root or the
// current directory on.
std::optional<Bytes> WalkParts(const Bytes& slashed, DirectoryListings& listings) {
  Bytes out;
  size_t pos = 0;
  if (!slashed.empty() && slashed[0] == '/') {
    out = "/";
    pos = 1;
  }
  for (;;) {
    size_t end = slashed.find('/', pos);
    if (end == Bytes::npos) end = slashed.size();
    BytesView part(slashed.data() + pos, end - pos);
    if (part.empty() || part == "." || part == "..") {
      out += part;
    } else {
      size_t directory_end = out.size();
      out += part;
      if (!EntryExists(out)) {
        // Cutting the missed part off leaves the directory with its final slash, or empty for the
        // current one, the form Entries expects. With only img/a.bmp on disk, IMG/A.BMP becomes
        // img, then img/, then img/a.bmp.
        out.resize(directory_end);
        std::optional<Bytes> match = MatchInDirectory(out, part, listings);
        if (!match) return std::nullopt;
        out += *match;
      }
    }
    if (end == slashed.size()) break;
    out += '/';
    pos = end + 1;
  }
  return out;
}

std::optional<Bytes> Resolve(const Bytes& slashed) {
  if (slashed.empty()) return std::nullopt;
  if (EntryExists(slashed)) return slashed;
  DirectoryListings listings;
  return WalkParts(slashed, listings);
}

}  // namespace

// A failed read is kept as nullopt too, so it is not tried again until Forget. The reference stays
// good while other directories are added, since std::map does not move its nodes, but Forget ends
// it.
const std::optional<std::vector<Bytes>>& DirectoryListings::Entries(const Bytes& directory) {
  auto found = listings_.find(directory);
  if (found != listings_.end()) return found->second;
  ++scans_;
  return listings_.emplace(directory, ReadDirectory(directory)).first->second;
}

std::optional<fs::path> ResolveDosPath(BytesView name) {
  std::optional<Bytes> resolved = Resolve(DosToSlashes(name));
  if (!resolved) return std::nullopt;
  return fs::path(*resolved);
}

std::optional<fs::path> FindExistingFile(BytesView name, DirectoryListings* listings) {
  Bytes slashed = DosToSlashes(name);
  if (slashed.empty()) return std::nullopt;
  struct stat st {};
  // The common case in one stat: the name exists as written.
  if (::stat(slashed.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return fs::path(slashed);
  }
  // A dangling symbolic link is the entry the name stands for, and it is no file.
  if (EntryExists(slashed)) return std::nullopt;
  DirectoryListings once;
  // Resolve would repeat the test of the whole name, which has just missed, so the walk starts at
  // once.
  std::optional<Bytes> walked = WalkParts(slashed, listings != nullptr ? *listings : once);
  if (!walked || ::stat(walked->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fs::path(*walked);
}

fs::path PathForWriting(BytesView name) {
  Bytes slashed = DosToSlashes(name);
  if (std::optional<Bytes> existing = Resolve(slashed)) return fs::path(*existing);
  size_t slash = slashed.rfind('/');
  if (slash == Bytes::npos) return fs::path(slashed);
  Bytes directory = slashed.substr(0, slash + 1);
  // The walk keeps the directory's final slash, so the file name can be appended directly:
  // SAVE/New.DAT with only save/ present gives save/New.DAT.
  std::optional<Bytes> resolved = Resolve(directory);
  return fs::path((resolved ? *resolved : directory) + slashed.substr(slash + 1));
}

}  // namespace kab::platform
