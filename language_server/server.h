// server: the language server's session: the documents the editor opened, their analyses, and the
// answer to each request. One thread reads the messages and checks the sources in turn, so there is
// never more than one check in flight; a check runs once the messages that have arrived are read
// (and, when asked, after a further quiet time), so that a burst of changes costs one check and a
// single edit is checked at once.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "language_server/analysis.h"
#include "language_server/incremental_source.h"
#include "language_server/log.h"
#include "language_server/protocol.h"
#include "language_server/text.h"
#include "language_server/workspace.h"

namespace kab::lsp {

struct ServerOptions {
  int debounce_ms = 0;  // the quiet time after a change before its check
  RouteLimits routes;
};

class Server {
 public:
  Server(int in_fd, int out_fd, Log& log, ServerOptions options = {});
  ~Server();
  // Until "exit" or the end of the input; the exit code: 0 after "shutdown", else 1.
  int Run();
  // A route search is still running (the process must then end without waiting for it).
  bool searching() const { return search_ != nullptr && !search_->done; }

 private:
  struct Document {
    std::string uri;
    std::string path;  // as the compiler's reports name it
    std::string text;
    int version = 0;
    bool dirty = true;  // changed since the last check
    uint64_t generation = 0;  // of the analysis: counts the checks
    Analysis analysis;
    RouteFindings routes;
    std::shared_ptr<IncrementalSource> converted = std::make_shared<IncrementalSource>();
    // The text's lines, made when first asked for after a change.
    std::optional<TextLines> lines;
    const TextLines& Lines() {
      if (!lines) lines.emplace(text);
      return *lines;
    }
    // The flags' and counters' lines, found when first asked for after a check.
    std::optional<VariableUses> uses;
    uint64_t uses_generation = 0;
    const VariableUses& Uses() {
      if (!uses || uses_generation != generation) {
        uses = FindVariableUses(analysis);
        uses_generation = generation;
      }
      return *uses;
    }
  };
  using Json = nlohmann::json;

  // The next message into pending_: false at the end of the input (exit_code_ set once nothing
  // is pending).
  bool ReadMessage();
  void Handle(const std::string& body);
  void HandleRequest(const Json& id, const std::string& method, const Json& params);
  void HandleNotification(const std::string& method, const Json& params);
  void Reply(const Json& id, Json result);
  void ReplyError(const Json& id, int code, const std::string& message);
  void Notify(const std::string& method, Json params);

  void CheckDirty();  // the checks the debounce held back
  void Check(Document& document);
  void CheckRoutesOf(Document& document);
  void TakeSearchResult();  // the finished route search's findings, to their document
  void Publish(const Document& document);
  Document* Find(const Json& params);  // the document params.textDocument names, checked first
  Json DiagnosticOf(const Document& document, const Finding& finding) const;
  // The same, as JSON text appended to out.
  void AppendDiagnostic(std::string& out, const Document& document, const Finding& finding) const;

  Json Definition(Document& document, const Json& position);
  Json References(Document& document, const Json& params);
  Json Symbols(Document& document);
  Json HoverAt(Document& document, const Json& position);
  Json Completion(Document& document, const Json& position);
  Json VariableCompletion(Document& document, int line, std::string_view typed);  // typed: after "?" or "!"

  Json Rename(Document& document, const Json& params, std::string& refusal);
  Json CodeActions(Document& document, const Json& params);
  Json WorkspaceSymbols(const Json& params);
  void SetFolders(const Json& params);  // from initialize's workspaceFolders, rootUri or rootPath

  int in_fd_;
  int out_fd_;
  MessageReader reader_;
  // The messages read and not yet handled: every whole message that has come is read before the
  // first of them is handled, so that a cancellation is seen before the request it cancels.
  std::deque<std::string> pending_;
  std::set<Json> cancelled_;  // ids of pending requests the editor cancelled
  Log& log_;
  ServerOptions options_;
  std::map<std::string, Document> documents_;
  Workspace workspace_;
  bool initialized_ = false;
  bool shut_down_ = false;
  std::optional<int> exit_code_;
  std::optional<std::chrono::steady_clock::time_point> check_due_;

  // The route search runs on a thread of its own, one at a time, so that the editor is answered
  // while it runs; it writes a byte to the pipe when done.
  struct Search {
    std::string uri;
    uint64_t generation = 0;
    Analysis analysis;
    RouteLimits limits;
    RouteFindings findings;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Search> search_;
  std::thread search_thread_;
  std::optional<std::string> search_again_;  // a save during the search: its document's uri
  int wake_[2] = {-1, -1};
};

}  // namespace kab::lsp
