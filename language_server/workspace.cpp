#include "language_server/workspace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "compiler/source_encoding.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "formats/cp932.h"

namespace kab::lsp {

namespace {

namespace fs = std::filesystem;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool IsSourceName(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() < 5 || name[0] == '.') return false;
  const std::string_view end = std::string_view(name).substr(name.size() - 4);
  return end[0] == '.' && Upper(end[1]) == 'T' && Upper(end[2]) == 'X' && Upper(end[3]) == 'T';
}

std::string Mebibytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

bool MatchesQuery(std::string_view name, std::string_view query) {
  size_t at = 0;
  for (const char c : name) {
    if (at == query.size()) break;
    if (Upper(c) == Upper(query[at])) ++at;
  }
  return at == query.size();
}

void Workspace::TellOnce(const std::string& key, const std::string& text) {
  if (told_.insert(key).second) tell_(text);
}

const Workspace::Entry* Workspace::Read(const std::string& path, uint64_t size, int64_t modified_ns) {
  if (auto it = cache_.find(path); it != cache_.end() && it->second.size == size && it->second.modified_ns == modified_ns)
    return &it->second;
  cache_.erase(path);
  if (size > kMaxWorkspaceSourceBytes) {
    TellOnce(path + "\n" + std::to_string(size),
             path + " is not read: it holds " + Mebibytes(size) + ", more than the " +
                 Mebibytes(kMaxWorkspaceSourceBytes) + " a source of the workspace may have");
    return nullptr;
  }
  Entry entry;
  entry.size = size;
  entry.modified_ns = modified_ns;
  try {
    // No link followed, a FIFO never waited on, the bound held again at the read itself (the file
    // may have grown since it was listed).
    FileBytes bytes = FileBytes::Read(path, kMaxWorkspaceSourceBytes, 0, Follow::kNoFollow);
    const BytesView view = bytes.view();
    DecodedSource decoded = DecodeSource(FileBytes::Copy(view), SourceEncoding::kAuto);
    if (decoded.problem) return nullptr;
    // The text as an editor shows it: UTF-8, without a byte order mark.
    std::string text = decoded.converted ? std::string(view) : Cp932ToUtf8(view);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    entry.blocks = Analyse(text, path).blocks;
  } catch (const IoError& e) {
    // Gone since the listing, or turned into something that is no regular file: passed over.
    return nullptr;
  }
  return &(cache_[path] = std::move(entry));
}

std::vector<WorkspaceSymbol> Workspace::Symbols(const std::string& query, const std::set<std::string>& skip, size_t most) {
  std::vector<WorkspaceSymbol> out;
  std::set<std::string> seen;
  size_t entries = 0;
  for (const std::string& folder : folders_) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (++entries > kMaxWorkspaceEntries) {
        TellOnce("entries", "the workspace symbols stop after " + std::to_string(kMaxWorkspaceEntries) +
                                " entries of the folders: the sources past them are not looked at");
        return out;
      }
      const fs::directory_entry& entry = *it;
      std::error_code status_error;
      const fs::file_status status = entry.symlink_status(status_error);
      if (status_error) continue;
      if (fs::is_directory(status)) {
        // Hidden directories (a version control's store) hold no sources of the author's.
        if (it.depth() >= kMaxWorkspaceDepth || entry.path().filename().string().starts_with("."))
          it.disable_recursion_pending();
        continue;
      }
      // A link is never followed, a FIFO or a device never opened.
      if (!fs::is_regular_file(status) || !IsSourceName(entry.path())) continue;
      const std::string path = entry.path().lexically_normal().string();
      if (skip.contains(path) || !seen.insert(path).second) continue;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;  // vanished since the listing
      const Entry* source = Read(path, uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
      if (source == nullptr) continue;
      for (const Block& block : source->blocks) {
        if (!MatchesQuery(block.name, query)) continue;
        if (out.size() == most) return out;
        out.push_back({path, block});
      }
    }
  }
  // The files that went away since an earlier walk are forgotten.
  for (auto it = cache_.begin(); it != cache_.end();)
    it = seen.contains(it->first) ? std::next(it) : cache_.erase(it);
  return out;
}

}  // namespace kab::lsp
