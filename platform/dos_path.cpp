#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include "formats/cp932.h"

namespace kab::platform {

namespace {

bool EntryExists(const Bytes& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Equal but for the case of ASCII letters. In CP932 a second byte may be a letter ("ア" is 0x83
// 0x41) and then it is part of a different character, so the two bytes of a double-byte character
// must match exactly; in UTF-8 no byte of a multi-byte character is ASCII, and every byte folds.
bool EqualIgnoringCase(BytesView pattern, BytesView entry, bool cp932) {
  if (pattern.size() != entry.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (cp932 && IsLeadByte(pattern[i]) && i + 1 < pattern.size()) {
      if (pattern[i] != entry[i] || pattern[i + 1] != entry[i + 1]) return false;
      ++i;
    } else if (UpperCaseByte(pattern[i]) != UpperCaseByte(entry[i])) {
      return false;
    }
  }
  return true;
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
  std::optional<Bytes> utf8 = Cp932ToUtf8(part);
  // A CP932 name never converts to U+FFFD; it stands for bytes that did not convert.
  if (*utf8 == part || utf8->find("\xEF\xBF\xBD") != Bytes::npos) utf8.reset();
  const std::optional<std::vector<Bytes>>& entries = listings.Entries(directory);
  if (!entries) return std::nullopt;
  // Ranks: 0 the bytes as written, 1 the bytes in another case, 2 UTF-8 as converted, 3 UTF-8 in
  // another case; the smallest name wins within a rank so that the choice does not depend on the
  // order of the directory.
  int best_rank = 4;
  Bytes best;
  for (const Bytes& entry_name : *entries) {
    int rank;
    if (entry_name == part) {
      rank = 0;
    } else if (EqualIgnoringCase(part, entry_name, true)) {
      rank = 1;
    } else if (utf8 && entry_name == *utf8) {
      rank = 2;
    } else if (utf8 && EqualIgnoringCase(*utf8, entry_name, false)) {
      rank = 3;
    } else {
      continue;
    }
    if (rank < best_rank || (rank == best_rank && entry_name < best)) {
      best_rank = rank;
      best = entry_name;
    }
  }
  if (best_rank == 4) return std::nullopt;
  return best;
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

const std::optional<std::vector<Bytes>>& DirectoryListings::Entries(const Bytes& directory) {
  auto found = listings_.find(directory);
  if (found != listings_.end()) return found->second;
  ++scans_;
  return listings_.emplace(directory, ReadDirectory(directory)).first->second;
}

Bytes DosToSlashes(BytesView name) {
  Bytes out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i])) {
      ++i;
    } else if (out[i] == '\\') {
      out[i] = '/';
    }
  }
  return out;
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
  std::optional<Bytes> resolved = Resolve(directory);
  return fs::path((resolved ? *resolved : directory) + slashed.substr(slash + 1));
}

}  // namespace kab::platform
