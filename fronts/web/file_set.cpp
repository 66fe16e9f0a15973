#include "fronts/web/file_set.h"

#include <vector>

#include "formats/cp932.h"

namespace kab::web {

namespace {

constexpr BytesView kReplacement = "\xEF\xBF\xBD";

// As the desktop compares: in CP932 the two bytes of a double-byte character match exactly (a
// second byte may look like a letter), in UTF-8 every byte folds.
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

// "." and ".." taken out, as the file system would walk them; "/" stays "/".
Bytes Normal(const Bytes& path) {
  std::vector<BytesView> parts;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == Bytes::npos) end = path.size();
    BytesView part(path.data() + pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  Bytes out;
  for (BytesView part : parts) out += Concat({"/", part});
  return out.empty() ? Bytes("/") : out;
}

}  // namespace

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

Bytes FileSet::Absolute(BytesView slashed) const {
  return !slashed.empty() && slashed[0] == '/' ? Bytes(slashed) : Concat({current_, slashed});
}

bool FileSet::Exists(const Bytes& path) const {
  Bytes normal = Normal(path);
  if (normal == "/") return true;
  if (files_.count(normal)) return true;
  auto it = files_.lower_bound(normal + "/");
  return it != files_.end() && it->compare(0, normal.size() + 1, normal + "/") == 0;
}

std::optional<Bytes> FileSet::Match(const Bytes& directory, BytesView part) const {
  std::optional<Bytes> utf8 = Cp932ToUtf8(part);
  if (*utf8 == part || utf8->find(kReplacement) != Bytes::npos) utf8.reset();
  const Bytes prefix = WithTrailingSlash(Normal(directory));
  // Ranks: 0 as written, 1 another case, 2 UTF-8 as converted, 3 UTF-8 in another case.
  int best_rank = 4;
  Bytes best;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
    BytesView rest = BytesView(*it).substr(prefix.size());
    BytesView entry = rest.substr(0, rest.find('/'));
    int rank;
    if (entry == part) {
      rank = 0;
    } else if (EqualIgnoringCase(part, entry, true)) {
      rank = 1;
    } else if (utf8 && entry == *utf8) {
      rank = 2;
    } else if (utf8 && EqualIgnoringCase(*utf8, entry, false)) {
      rank = 3;
    } else {
      continue;
    }
    if (rank < best_rank || (rank == best_rank && entry < best)) {
      best_rank = rank;
      best = Bytes(entry);
    }
  }
  if (best_rank == 4) return std::nullopt;
  return best;
}

std::optional<Bytes> FileSet::Walk(const Bytes& absolute) const {
  Bytes out = "/";
  size_t pos = 1;
  for (;;) {
    size_t end = absolute.find('/', pos);
    if (end == Bytes::npos) end = absolute.size();
    BytesView part(absolute.data() + pos, end - pos);
    if (part.empty() || part == "." || part == "..") {
      out += part;
    } else {
      size_t directory_end = out.size();
      out += part;
      if (!Exists(out)) {
        out.resize(directory_end);
        std::optional<Bytes> match = Match(out, part);
        if (!match) return std::nullopt;
        out += *match;
      }
    }
    if (end == absolute.size()) break;
    out += '/';
    pos = end + 1;
  }
  return Normal(out);
}

std::optional<Bytes> FileSet::Resolve(BytesView dos_name) const {
  Bytes slashed = DosToSlashes(dos_name);
  if (slashed.empty()) return std::nullopt;
  Bytes absolute = Absolute(slashed);
  if (Exists(absolute)) return Normal(absolute);
  return Walk(absolute);
}

std::optional<Bytes> FileSet::FindFile(BytesView dos_name) const {
  std::optional<Bytes> found = Resolve(dos_name);
  if (!found || !files_.count(*found)) return std::nullopt;
  return found;
}

Bytes FileSet::PathForWriting(BytesView dos_name) const {
  if (std::optional<Bytes> existing = Resolve(dos_name)) return *existing;
  Bytes absolute = Absolute(DosToSlashes(dos_name));
  size_t slash = absolute.rfind('/');
  Bytes directory = absolute.substr(0, slash + 1);
  std::optional<Bytes> resolved = Resolve(directory);
  return Concat({resolved ? WithTrailingSlash(*resolved) : directory, BytesView(absolute).substr(slash + 1)});
}

}  // namespace kab::web
