/*
 * Turns a DOS name into one of the stored paths. Resolve makes the name absolute, tries it as
 * written, and only then has Walk repair it part by part through Match. FindFile and
 * PathForWriting build on that result. Directories are not stored: one exists while some file lies
 * beneath it, which the sorted order of files_ makes cheap to ask.
 */
#include "fronts/web/file_set.h"

#include <vector>

#include "formats/cp932.h"

namespace kab::web {

namespace {

// "." and ".." taken out, as the file system would walk them; "/" stays "/".
Bytes Normal(const Bytes& path) {
  std::vector<BytesView> parts;
  // Skips the leading "/" the path must have. ".." at the root is dropped, so "/../a/./b/../c"
  // gives "/a/c".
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


Bytes FileSet::Absolute(BytesView slashed) const {
  return !slashed.empty() && slashed[0] == '/' ? Bytes(slashed) : Concat({current_, slashed});
}

bool FileSet::Exists(const Bytes& path) const {
  Bytes normal = Normal(path);
  if (normal == "/") return true;
  if (files_.count(normal)) return true;
  // The added "/" matters: "/novel/a.txt" must not make "/novel/a" a directory.
  auto it = files_.lower_bound(normal + "/");
  return it != files_.end() && it->compare(0, normal.size() + 1, normal + "/") == 0;
}

std::optional<Bytes> FileSet::Match(const Bytes& directory, BytesView part) const {
  const Bytes prefix = WithTrailingSlash(Normal(directory));
  DosPartMatch match(part);
  // Paths sharing a prefix are adjacent in the set, so the scan stops at the first stranger.
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
    BytesView rest = BytesView(*it).substr(prefix.size());
    match.Offer(rest.substr(0, rest.find('/')));
  }
  return match.Best();
}

// At each turn out ends with "/" and holds the parts already matched. With "/novel/Dir/Pic.BMP"
// stored, "/novel/DIR/pic.bmp" has DIR replaced by Dir before pic.bmp is looked up inside it.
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
  // Absolute finds a slash even for a bare name, provided current_ ends with "/".
  size_t slash = absolute.rfind('/');
  Bytes directory = absolute.substr(0, slash + 1);
  std::optional<Bytes> resolved = Resolve(directory);
  return Concat({resolved ? WithTrailingSlash(*resolved) : directory, BytesView(absolute).substr(slash + 1)});
}

}  // namespace kab::web
