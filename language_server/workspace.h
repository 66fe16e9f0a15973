// workspace: the novel sources of the editor's folders, as files on disk, for what reaches past the
// open documents (workspace symbols). Outside input all of it: only regular files of bounded size
// are read, never through a symbolic link (a link in the folder may point anywhere), never a FIFO
// or a device; the walk is bounded in depth and entries; a file that vanishes between the listing
// and the read is passed over. Each file's blocks are kept until its size or time changes.
// Trap: a source is taken for a novel by its name, *.txt, as the guide names them; the compiler's
// own pass says whether it is one, and one that stops at an error gives the blocks before it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "language_server/analysis.h"

namespace kab::lsp {

// A source on disk past this is not read: the maximal novel's source is far smaller.
inline constexpr uint64_t kMaxWorkspaceSourceBytes = uint64_t(64) << 20;
inline constexpr size_t kMaxWorkspaceEntries = 20000;  // directory entries looked at, per walk
inline constexpr int kMaxWorkspaceDepth = 12;

struct WorkspaceSymbol {
  std::string path;  // the file
  Block block;
};

class Workspace {
 public:
  // tell: a problem the author should hear of (a file not read, the walk cut), said once each.
  explicit Workspace(std::function<void(const std::string&)> tell) : tell_(std::move(tell)) {}
  void SetFolders(std::vector<std::string> folders) { folders_ = std::move(folders); }
  const std::vector<std::string>& folders() const { return folders_; }
  // The blocks of every source under the folders whose name holds query (letter case aside),
  // at most `most`; the files in skip (the open documents, which the caller has) are passed over.
  std::vector<WorkspaceSymbol> Symbols(const std::string& query, const std::set<std::string>& skip, size_t most);

 private:
  struct Entry {
    uint64_t size = 0;
    int64_t modified_ns = 0;
    std::vector<Block> blocks;
  };
  // The blocks of the source at path, from the cache or read again; false when it cannot be read.
  const Entry* Read(const std::string& path, uint64_t size, int64_t modified_ns);
  void TellOnce(const std::string& key, const std::string& text);

  std::function<void(const std::string&)> tell_;
  std::vector<std::string> folders_;
  std::map<std::string, Entry> cache_;
  std::set<std::string> told_;
};

// Whether a name matches a workspace-symbol query: query's letters in it, in order, letter case
// aside (an empty query matches every name).
bool MatchesQuery(std::string_view name, std::string_view query);

}  // namespace kab::lsp
