#include "language_server/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/records.h"
#include "language_server/text.h"

namespace kab::lsp {

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInternalError = -32603;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;
constexpr int kRequestCancelled = -32800;

using Json = nlohmann::json;
namespace fs = std::filesystem;

Json PositionJson(int line, int character) { return {{"line", line}, {"character", character}}; }
Json RangeJson(const Range& r) {
  Json range = Json::object();
  range["start"] = PositionJson(r.line, r.start);
  range["end"] = PositionJson(r.line, r.end);
  return range;
}

bool Contains(const Range& r, int line, int character) {
  return r.line == line && character >= r.start && character <= r.end;
}

// A position from the request, or nullopt when it is not one.
std::optional<std::pair<int, int>> PositionOf(const Json& position) {
  if (!position.is_object() || !position.contains("line") || !position.contains("character")) return std::nullopt;
  const Json& line = position["line"];
  const Json& character = position["character"];
  if (!line.is_number_integer() || !character.is_number_integer()) return std::nullopt;
  const int64_t l = line.get<int64_t>(), c = character.get<int64_t>();
  if (l < 0 || c < 0 || l > INT32_MAX || c > INT32_MAX) return std::nullopt;
  return std::pair<int, int>(int(l), int(c));
}

struct BadParams {
  std::string what;
};

}  // namespace

Server::Server(int in_fd, int out_fd, Log& log, ServerOptions options)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      reader_(in_fd),
      log_(log),
      options_(options),
      workspace_([this](const std::string& text) {
        log_.Write(text);
        Notify("window/logMessage", {{"type", 2}, {"message", "kab-language-server: " + text}});
      }) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Server::~Server() {
  // A search still running is left to the end of the process (main ends it without waiting).
  if (search_thread_.joinable()) {
    if (search_ && search_->done)
      search_thread_.join();
    else
      search_thread_.detach();
  }
}

int Server::Run() {
  log_.Write("started");
  while (!exit_code_) {
    if (pending_.empty()) {
      cancelled_.clear();  // what they named was answered
      // Quiet until the debounce ends (then the held-back checks run), or until the route search
      // ends (then its findings are shown).
      int wait = -1;
      if (check_due_) {
        const auto now = std::chrono::steady_clock::now();
        wait = int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*check_due_ - now).count()));
      }
      bool search_ended = false;
      const bool input = reader_.WaitForInput(wait, search_ ? wake_[0] : -1, &search_ended);
      if (search_ended) TakeSearchResult();
      if (!input) {
        if (check_due_ && std::chrono::steady_clock::now() >= *check_due_) CheckDirty();
        continue;
      }
      if (!ReadMessage()) return shut_down_ ? 0 : 1;
    }
    while (reader_.Ready())
      if (!ReadMessage()) break;
    if (pending_.empty()) continue;
    const std::string body = std::move(pending_.front());
    pending_.pop_front();
    Handle(body);
  }
  log_.Write("exit");
  return *exit_code_;
}

bool Server::ReadMessage() {
  std::string body;
  switch (reader_.Next(body)) {
    case MessageReader::Status::kMessage:
      // A cancellation is noted as it comes; the request it names is answered as cancelled when
      // its turn comes.
      if (body.find("$/cancelRequest") != std::string::npos) {
        const Json message = Json::parse(body, nullptr, false);
        if (message.is_object() && message.value("method", Json()) == "$/cancelRequest" && message.contains("params") &&
            message["params"].is_object() && message["params"].contains("id"))
          cancelled_.insert(message["params"]["id"]);
      }
      pending_.push_back(std::move(body));
      return true;
    case MessageReader::Status::kEnd:
      log_.Write("the input ended");
      if (!pending_.empty()) return false;  // what came before the end is handled first
      exit_code_ = shut_down_ ? 0 : 1;
      return false;
    case MessageReader::Status::kBadHeader:
      log_.Write("a header block without a usable Content-Length");
      ReplyError(nullptr, kParseError, "a message's header has no usable Content-Length");
      return true;
    case MessageReader::Status::kTooLarge:
      log_.Write("a message past the size bound, dropped");
      ReplyError(nullptr, kInvalidRequest, "a message larger than 256 MiB was dropped");
      return true;
  }
  return true;
}

void Server::Handle(const std::string& body) {
  Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    log_.Write("a message that is not JSON");
    ReplyError(nullptr, kParseError, "the message is not JSON");
    return;
  }
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours (none is sent) or something else: only a request with an id
    // is owed an answer.
    if (message.is_object() && message.contains("id") && !message.contains("result") && !message.contains("error"))
      ReplyError(message["id"], kInvalidRequest, "a request needs a method");
    else if (!message.is_object())
      ReplyError(nullptr, kInvalidRequest, "a message is a JSON object");
    return;
  }
  const std::string method = message["method"];
  const Json params = message.contains("params") ? message["params"] : Json::object();
  const bool request = message.contains("id");
  if (request) {
    const Json& id = message["id"];
    if (!id.is_number_integer() && !id.is_string()) {
      ReplyError(nullptr, kInvalidRequest, "a request's id is a number or a string");
      return;
    }
  }
  if (request && cancelled_.erase(message["id"]) > 0) {
    log_.Write(method + ": cancelled");
    ReplyError(message["id"], kRequestCancelled, "the request was cancelled");
    return;
  }
  try {
    if (request)
      HandleRequest(message["id"], method, params);
    else
      HandleNotification(method, params);
  } catch (const BadParams& e) {
    log_.Write(method + ": " + e.what);
    if (request) ReplyError(message["id"], kInvalidParams, e.what);
  } catch (const Json::exception& e) {
    log_.Write(method + ": " + e.what());
    if (request) ReplyError(message["id"], kInvalidParams, std::string("the parameters do not fit: ") + e.what());
  } catch (const std::exception& e) {
    // A fault of the server's own: told, and the session goes on.
    log_.Write(method + ": internal error: " + e.what());
    if (request) ReplyError(message["id"], kInternalError, std::string("internal error: ") + e.what());
  }
}

void Server::HandleRequest(const Json& id, const std::string& method, const Json& params) {
  if (method == "initialize") {
    initialized_ = true;
    if (params.is_object() && params.contains("initializationOptions") && params["initializationOptions"].is_object()) {
      const Json& o = params["initializationOptions"];
      if (o.contains("maxStates") && o["maxStates"].is_number_unsigned() && o["maxStates"].get<uint64_t>() > 0)
        options_.routes.max_states = o["maxStates"];
      if (o.contains("maxSeconds") && o["maxSeconds"].is_number() && o["maxSeconds"].get<double>() > 0)
        options_.routes.max_seconds = o["maxSeconds"];
      if (o.contains("debounceMs") && o["debounceMs"].is_number_unsigned() && o["debounceMs"].get<uint64_t>() <= 10000)
        options_.debounce_ms = o["debounceMs"];
    }
    SetFolders(params);
    Json capabilities = {
        {"positionEncoding", "utf-16"},
        // Incremental: an edit of one character sends that character, not the whole novel again.
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", Json::array({",", ">"})}}},
        {"renameProvider", true},
        {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix"})}}},
        {"workspaceSymbolProvider", true},
        {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
    };
    Reply(id, {{"capabilities", capabilities},
               {"serverInfo", {{"name", "kab-language-server"}, {"version", KAB_VERSION}}}});
    return;
  }
  if (!initialized_) {
    ReplyError(id, kServerNotInitialized, "the server has not been initialized");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    Reply(id, nullptr);
    return;
  }
  if (shut_down_) {
    ReplyError(id, kInvalidRequest, "the server is shutting down");
    return;
  }
  using Handler = Json (Server::*)(Document&, const Json&);
  static const std::map<std::string, std::pair<Handler, bool>> kPositional = {
      {"textDocument/definition", {&Server::Definition, true}},
      {"textDocument/hover", {&Server::HoverAt, true}},
      {"textDocument/completion", {&Server::Completion, true}},
      {"textDocument/references", {&Server::References, false}},
      {"textDocument/codeAction", {&Server::CodeActions, false}},
  };
  if (auto it = kPositional.find(method); it != kPositional.end()) {
    Document* document = Find(params);
    if (document == nullptr) {
      Reply(id, nullptr);
      return;
    }
    const Json& argument = it->second.second ? params.value("position", Json()) : params;
    Reply(id, (this->*(it->second.first))(*document, argument));
    return;
  }
  if (method == "textDocument/documentSymbol") {
    Document* document = Find(params);
    Reply(id, document ? Symbols(*document) : Json::array());
    return;
  }
  if (method == "workspace/symbol") {
    Reply(id, WorkspaceSymbols(params));
    return;
  }
  if (method == "textDocument/rename") {
    Document* document = Find(params);
    if (document == nullptr) {
      ReplyError(id, kRequestFailed, "the document is not open");
      return;
    }
    std::string refusal;
    Json edit = Rename(*document, params, refusal);
    if (!refusal.empty())
      ReplyError(id, kRequestFailed, refusal);
    else
      Reply(id, edit);
    return;
  }
  ReplyError(id, kMethodNotFound, "no such method: " + method);
}

void Server::HandleNotification(const std::string& method, const Json& params) {
  if (method == "exit") {
    exit_code_ = shut_down_ ? 0 : 1;
    return;
  }
  if (method == "initialized" || method.starts_with("$/")) return;
  if (!initialized_ || shut_down_) return;
  if (method == "textDocument/didOpen") {
    const Json& item = params.at("textDocument");
    Document document;
    document.uri = item.at("uri").get<std::string>();
    document.text = item.at("text").get<std::string>();
    document.version = item.value("version", 0);
    document.path = PathOfUri(document.uri);
    if (document.path.empty()) document.path = document.uri;
    log_.Write("open " + document.uri);
    Document& stored = documents_[document.uri] = std::move(document);
    // The first check is not held back: the author sees the source's state when it opens.
    Check(stored);
    Publish(stored);
    return;
  }
  if (method == "textDocument/didChange") {
    Document* document = Find(params);
    if (document == nullptr) return;
    const Json& changes = params.at("contentChanges");
    if (!changes.is_array() || changes.empty()) return;
    // In order: a change with a range replaces it, one without replaces the whole text.
    for (const Json& change : changes) {
      const std::string& replacement = change.at("text").get_ref<const std::string&>();
      if (!change.contains("range")) {
        document->lines.reset();
        document->text = replacement;
        continue;
      }
      const auto from = PositionOf(change["range"].value("start", Json()));
      const auto to = PositionOf(change["range"].value("end", Json()));
      if (!from || !to) throw BadParams{"a change's range is not one"};
      const TextLines& lines = document->Lines();
      const size_t start = lines.Offset(size_t(from->first), size_t(from->second));
      const size_t end = std::max(start, lines.Offset(size_t(to->first), size_t(to->second)));
      document->lines.reset();
      document->text.replace(start, end - start, replacement);
    }
    document->version = params["textDocument"].value("version", document->version);
    document->dirty = true;
    // What the route checker found is about the saved text; it is looked for again on save.
    document->routes = {};
    check_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.debounce_ms);
    return;
  }
  if (method == "textDocument/didSave") {
    Document* document = Find(params);
    if (document == nullptr) return;
    if (params.contains("text") && params["text"].is_string()) {
      document->lines.reset();
      document->text = params["text"];
      document->dirty = true;
    }
    if (document->dirty) {
      Check(*document);
      Publish(*document);
    }
    // The findings come with the compiler's when the search ends.
    CheckRoutesOf(*document);
    return;
  }
  if (method == "workspace/didChangeWorkspaceFolders") {
    const Json& event = params.at("event");
    std::vector<std::string> folders = workspace_.folders();
    for (const Json& removed : event.value("removed", Json::array()))
      std::erase(folders, PathOfUri(removed.at("uri").get<std::string>()));
    for (const Json& added : event.value("added", Json::array())) {
      const std::string path = PathOfUri(added.at("uri").get<std::string>());
      if (!path.empty() && std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    }
    workspace_.SetFolders(std::move(folders));
    return;
  }
  if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    if (documents_.erase(uri) > 0) Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
    return;
  }
}

// The messages are put together by moving their parts in: an initializer list would copy them,
// which for the route findings of a large novel (thousands of diagnostics) costs milliseconds.
void Server::Reply(const Json& id, Json result) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}};
  message["result"] = std::move(result);
  WriteMessage(out_fd_, message);
}

void Server::ReplyError(const Json& id, int code, const std::string& message) {
  WriteMessage(out_fd_, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Notify(const std::string& method, Json params) {
  Json message = {{"jsonrpc", "2.0"}, {"method", method}};
  message["params"] = std::move(params);
  WriteMessage(out_fd_, message);
}

Server::Document* Server::Find(const Json& params) {
  if (!params.is_object() || !params.contains("textDocument") || !params["textDocument"].is_object())
    throw BadParams{"textDocument is missing"};
  const Json& uri = params["textDocument"].value("uri", Json());
  if (!uri.is_string()) throw BadParams{"textDocument.uri is missing"};
  auto it = documents_.find(uri.get<std::string>());
  if (it == documents_.end()) return nullptr;
  // A request sees the text as it is now, not as it was before the debounce.
  if (it->second.dirty) {
    Check(it->second);
    Publish(it->second);
  }
  return &it->second;
}

void Server::CheckDirty() {
  check_due_.reset();
  for (auto& [uri, document] : documents_)
    if (document.dirty) {
      Check(document);
      Publish(document);
    }
}

void Server::Check(Document& document) {
  document.analysis = Analyse(document.text, document.path, document.converted.get());
  document.dirty = false;
  ++document.generation;
}

void Server::CheckRoutesOf(Document& document) {
  if (search_) {
    search_again_ = document.uri;  // after the one running
    return;
  }
  if (!document.analysis.compiled || wake_[1] < 0) return;
  auto search = std::make_shared<Search>();
  search->uri = document.uri;
  search->generation = document.generation;
  search->analysis = document.analysis;
  search->limits = options_.routes;
  search_ = search;
  log_.Write("route search of " + document.uri);
  const int wake = wake_[1];
  search_thread_ = std::thread([search, wake] {
    search->findings = CheckRoutes(search->analysis, search->limits);
    search->done = true;
    const char byte = 1;
    if (::write(wake, &byte, 1) < 0) {
    }
  });
}

void Server::TakeSearchResult() {
  char bytes[16];
  while (::read(wake_[0], bytes, sizeof bytes) > 0) {
  }
  if (!search_ || !search_->done) return;
  search_thread_.join();
  std::shared_ptr<Search> search = std::move(search_);
  search_.reset();
  auto it = documents_.find(search->uri);
  // Findings of a text since changed would point at the wrong lines.
  if (it != documents_.end() && !it->second.dirty && it->second.generation == search->generation) {
    it->second.routes = std::move(search->findings);
    Publish(it->second);
  }
  if (search_again_) {
    const std::string uri = *search_again_;
    search_again_.reset();
    if (auto again = documents_.find(uri); again != documents_.end()) CheckRoutesOf(again->second);
  }
}

Json Server::DiagnosticOf(const Document& document, const Finding& finding) const {
  Json diagnostic = Json::object();
  diagnostic["range"] = RangeJson(finding.range);
  diagnostic["severity"] = int(finding.severity);
  diagnostic["source"] = finding.source;
  diagnostic["message"] = finding.text;
  if (!finding.code.empty()) diagnostic["code"] = finding.code;
  if (!finding.notes.empty()) {
    Json related = Json::array();
    for (const Note& note : finding.notes) {
      Json location = {{"uri", document.uri}};
      location["range"] = RangeJson({note.line, 0, 0});
      Json information = Json::object();
      information["location"] = std::move(location);
      information["message"] = note.text;
      related.push_back(std::move(information));
    }
    diagnostic["relatedInformation"] = std::move(related);
  }
  if (finding.did_you_mean) diagnostic["data"] = {{"didYouMean", *finding.did_you_mean}};
  return diagnostic;
}

// The diagnostics are written straight as JSON text, as DiagnosticOf has them: the route findings
// of a large novel are thousands, and a tree of them, copied and dumped, cost the editor's wait
// for them as much as the search itself.
void Server::AppendDiagnostic(std::string& out, const Document& document, const Finding& finding) const {
  auto position = [&](int line, int character) {
    out += "{\"character\":" + std::to_string(character) + ",\"line\":" + std::to_string(line) + "}";
  };
  auto range = [&](const Range& r) {
    out += "{\"end\":";
    position(r.line, r.end);
    out += ",\"start\":";
    position(r.line, r.start);
    out += "}";
  };
  out += '{';
  if (!finding.code.empty()) {
    out += "\"code\":";
    AppendJsonString(out, finding.code);
    out += ',';
  }
  if (finding.did_you_mean) {
    out += "\"data\":{\"didYouMean\":";
    AppendJsonString(out, *finding.did_you_mean);
    out += "},";
  }
  out += "\"message\":";
  AppendJsonString(out, finding.text);
  out += ",\"range\":";
  range(finding.range);
  if (!finding.notes.empty()) {
    out += ",\"relatedInformation\":[";
    for (size_t k = 0; k < finding.notes.size(); ++k) {
      out += k == 0 ? "{\"location\":{\"range\":" : ",{\"location\":{\"range\":";
      range({finding.notes[k].line, 0, 0});
      out += ",\"uri\":";
      AppendJsonString(out, document.uri);
      out += "},\"message\":";
      AppendJsonString(out, finding.notes[k].text);
      out += '}';
    }
    out += ']';
  }
  out += ",\"severity\":" + std::to_string(int(finding.severity)) + ",\"source\":";
  AppendJsonString(out, finding.source);
  out += '}';
}

void Server::Publish(const Document& document) {
  std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"diagnostics\":[";
  bool first = true;
  for (const std::vector<Finding>* findings : {&document.analysis.findings, &document.routes.findings})
    for (const Finding& finding : *findings) {
      if (!first) body += ',';
      first = false;
      AppendDiagnostic(body, document, finding);
    }
  body += "],\"uri\":";
  AppendJsonString(body, document.uri);
  body += ",\"version\":" + std::to_string(document.version) + "}}";
  WriteBody(out_fd_, body);
}

namespace {

// The block named at the position: by its own "#" line or by a target that names it; -1 for none.
int BlockAt(const Analysis& a, int line, int character, const Reference** reference = nullptr) {
  for (size_t k = 0; k < a.blocks.size(); ++k)
    if (Contains(a.blocks[k].name_range, line, character) || (a.blocks[k].name_range.line == line && character == 0))
      return int(k);
  for (const Reference& r : a.references)
    if (Contains(r.range, line, character)) {
      if (reference) *reference = &r;
      return a.FindBlock(r.sjis_name);
    }
  return -1;
}

}  // namespace

Json Server::Definition(Document& document, const Json& position) {
  const auto at = PositionOf(position);
  if (!at) throw BadParams{"position is missing"};
  const int k = BlockAt(document.analysis, at->first, at->second);
  if (k < 0) return nullptr;
  return {{"uri", document.uri}, {"range", RangeJson(document.analysis.blocks[size_t(k)].name_range)}};
}

Json Server::References(Document& document, const Json& params) {
  const auto at = PositionOf(params.value("position", Json()));
  if (!at) throw BadParams{"position is missing"};
  const Analysis& a = document.analysis;
  const int k = BlockAt(a, at->first, at->second);
  Json out = Json::array();
  if (k < 0) return out;
  const Block& block = a.blocks[size_t(k)];
  const bool declaration = params.contains("context") && params["context"].value("includeDeclaration", false);
  if (declaration) out.push_back({{"uri", document.uri}, {"range", RangeJson(block.name_range)}});
  for (const Reference& r : a.references)
    if (r.sjis_name == block.sjis_name) out.push_back({{"uri", document.uri}, {"range", RangeJson(r.range)}});
  return out;
}

Json Server::Symbols(Document& document) {
  Json out = Json::array();
  const Analysis& a = document.analysis;
  const TextLines& lines = document.Lines();
  for (size_t k = 0; k < a.blocks.size(); ++k) {
    const Block& block = a.blocks[k];
    // A block reaches to the end of the line before the next one's "#", the last to the end of
    // the text, so that its name's range lies inside.
    const int last = k + 1 < a.blocks.size() ? std::max(block.name_range.line, a.blocks[k + 1].name_range.line - 1)
                                             : std::max(block.name_range.line, int(lines.count()) - 1);
    Json range = {{"start", PositionJson(block.name_range.line, 0)},
                  {"end", PositionJson(last, int(Utf16Length(lines.Line(size_t(last)))))}};
    Json symbol = {{"name", block.name.empty() ? std::string("#") : block.name},
                   {"kind", 12},  // a function: a block is what a jump calls
                   {"range", range},
                   {"selectionRange", RangeJson(block.name_range)}};
    if (!block.first_line.empty()) symbol["detail"] = block.first_line;
    out.push_back(symbol);
  }
  return out;
}

void Server::SetFolders(const Json& params) {
  std::vector<std::string> folders;
  if (!params.is_object()) return;
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const Json& folder : params["workspaceFolders"])
      if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string()) {
        const std::string path = PathOfUri(folder["uri"].get<std::string>());
        if (!path.empty()) folders.push_back(path);
      }
  } else if (params.contains("rootUri") && params["rootUri"].is_string()) {
    const std::string path = PathOfUri(params["rootUri"].get<std::string>());
    if (!path.empty()) folders.push_back(path);
  } else if (params.contains("rootPath") && params["rootPath"].is_string()) {
    folders.push_back(params["rootPath"].get<std::string>());
  }
  for (const std::string& folder : folders) log_.Write("workspace folder " + folder);
  workspace_.SetFolders(std::move(folders));
}

Json Server::WorkspaceSymbols(const Json& params) {
  const std::string query = params.is_object() && params.contains("query") && params["query"].is_string()
                                ? params["query"].get<std::string>()
                                : std::string();
  // A long list is cut: the editor asks again as more of the name is typed.
  constexpr size_t kMostSymbols = 1000;
  Json out = Json::array();
  auto add = [&](const std::string& uri, const std::string& path, const Block& block) {
    Json symbol = {{"name", block.name.empty() ? std::string("#") : block.name},
                   {"kind", 12},
                   {"location", {{"uri", uri}, {"range", RangeJson(block.name_range)}}}};
    const std::string file = fs::path(path).filename().string();
    symbol["containerName"] = block.first_line.empty() ? file : file + ": " + block.first_line;
    out.push_back(std::move(symbol));
  };
  // The open documents as the editor holds them; the other sources as they are on disk.
  std::set<std::string> open;
  for (auto& [uri, document] : documents_) {
    if (document.dirty) {
      Check(document);
      Publish(document);
    }
    open.insert(fs::path(document.path).lexically_normal().string());
    for (const Block& block : document.analysis.blocks)
      if (out.size() < kMostSymbols && MatchesQuery(block.name, query)) add(uri, document.path, block);
  }
  if (out.size() < kMostSymbols)
    for (const WorkspaceSymbol& symbol : workspace_.Symbols(query, open, kMostSymbols - out.size()))
      add(UriOfPath(symbol.path), symbol.path, symbol.block);
  return out;
}

Json Server::HoverAt(Document& document, const Json& position) {
  const auto at = PositionOf(position);
  if (!at) throw BadParams{"position is missing"};
  const Analysis& a = document.analysis;
  const int k = BlockAt(a, at->first, at->second);
  // A string variable, %1 to %9, as the reader substitutes it in a line.
  const std::string_view text_line = document.Lines().Line(size_t(at->first));
  for (size_t i = 0; k < 0 && i + 1 < text_line.size(); ++i) {
    if (text_line[i] != '%' || text_line[i + 1] < '1' || text_line[i + 1] > '9') continue;
    const int column = int(Utf16Length(text_line.substr(0, i)));
    if (at->second < column || at->second > column + 2) {
      ++i;
      continue;
    }
    const size_t n = size_t(text_line[i + 1] - '1');
    if (n >= a.variables.size()) break;
    const std::string value = "string variable %" + std::string(1, text_line[i + 1]) + "\n\nthe question: " +
                              a.variables[n].first + "\nthe default: " + a.variables[n].second +
                              (a.variables[n].first == "????" ? "\n\n(the header does not set it: %" +
                                                                    std::string(1, text_line[i + 1]) + "=QUESTION,DEFAULT)"
                                                              : "");
    return {{"contents", {{"kind", "plaintext"}, {"value", value}}}, {"range", RangeJson({at->first, column, column + 2})}};
  }
  if (k < 0) {
    const std::string variables = VariableHover(document.Uses(), at->first);
    if (variables.empty()) return nullptr;
    return {{"contents", {{"kind", "plaintext"}, {"value", variables}}}};
  }
  const Block& block = a.blocks[size_t(k)];
  std::string text = "block " + block.name + " (line " + std::to_string(block.name_range.line + 1) + ")";
  if (!block.first_line.empty()) text += "\n\n" + block.first_line;
  size_t named = 0;
  for (const Reference& r : a.references) named += r.sjis_name == block.sjis_name;
  text += "\n\nnamed by " + std::to_string(named) + (named == 1 ? " jump or choice" : " jumps and choices");
  if (auto route = document.routes.routes.find(block.name); route != document.routes.routes.end()) {
    text += "\n\nan ending: the shortest route, in reading " + std::to_string(route->second.first) +
            " of a fresh slot, as kabplay replays it:\n";
    for (const std::string& press : route->second.second) text += "\n    " + press;
    if (route->second.second.empty()) text += "\n    (the first page)";
  }
  return {{"contents", {{"kind", "plaintext"}, {"value", text}}},
          {"range", RangeJson(block.name_range.line == at->first ? block.name_range : Range{at->first, at->second, at->second})}};
}

Json Server::Completion(Document& document, const Json& position) {
  const auto at = PositionOf(position);
  if (!at) throw BadParams{"position is missing"};
  const Analysis& a = document.analysis;
  const TextLines& lines = document.Lines();
  const std::string_view line = lines.Line(size_t(at->first));
  const size_t cursor = ByteOfUtf16(line, size_t(at->second));
  // Where a target's name starts on this line: after the comma of a conditional jump, else at
  // the start of a line the compiler took for a target, or of a line still being written.
  // A command line's word, from the one table of them.
  if (!line.empty() && line[0] == '>' && cursor <= 5) {
    const size_t equals = line.substr(0, 5).find('=');
    const Range word{at->first, 1, int(equals == std::string_view::npos ? at->second : equals + 1)};
    Json items = Json::array();
    for (const CommandWord& known : kCommandWords) {
      const std::string text(known.word);
      items.push_back({{"label", text}, {"kind", 14}, {"textEdit", {{"range", RangeJson(word)}, {"newText", text}}}});
    }
    return {{"isIncomplete", false}, {"items", items}};
  }
  int start = 0;
  bool target = false;
  if (!line.empty() && (line[0] == '?' || line[0] == '!')) {
    const size_t comma = line[0] == '?' ? line.find(',') : std::string_view::npos;
    if (comma != std::string_view::npos && comma < cursor) {
      start = int(Utf16Length(line.substr(0, comma + 1)));
      target = true;
    } else if (cursor >= 1) {
      return VariableCompletion(document, at->first, line.substr(1, cursor - 1));
    }
  } else if (line.empty() || line.find_first_of("#!;>/%") != 0) {
    target = true;
  }
  if (!target) return Json::array();
  // The names that begin as the part typed so far (letter case aside), the whole target replaced;
  // a large novel's list is cut, and the editor asks again as more is typed.
  constexpr size_t kMostItems = 200;
  const size_t start_byte = ByteOfUtf16(line, size_t(start));
  const std::string_view typed = line.substr(start_byte, cursor > start_byte ? cursor - start_byte : 0);
  auto begins_as = [&](const std::string& name) {
    if (name.size() < typed.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i) {
      char x = name[i], y = typed[i];
      if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
      if (x != y) return false;
    }
    return true;
  };
  Json items = Json::array();
  bool cut = false;
  const Range replaced{at->first, start, int(Utf16Length(line))};
  for (const Block& block : a.blocks) {
    if (block.name.empty() || !begins_as(block.name)) continue;
    if (items.size() == kMostItems) {
      cut = true;
      break;
    }
    Json item = {{"label", block.name}, {"kind", 3}, {"textEdit", {{"range", RangeJson(replaced)}, {"newText", block.name}}}};
    if (!block.first_line.empty()) item["detail"] = block.first_line;
    items.push_back(item);
  }
  return {{"isIncomplete", cut}, {"items", items}};
}

Json Server::VariableCompletion(Document& document, int line, std::string_view typed) {
  // Where a unit of the condition or operation starts: a flag's digits after a whole unit, "NOT"
  // or an operator; a counter where the units begin or after a whole flag. Only what the novel
  // already uses is offered, each with where it is changed and tested.
  Json items = Json::array();
  if (typed.starts_with("END") || typed.starts_with("end")) return {{"isIncomplete", false}, {"items", items}};
  size_t digits = 0;
  while (digits < typed.size() && typed[typed.size() - 1 - digits] >= '0' && typed[typed.size() - 1 - digits] <= '9')
    ++digits;
  const size_t partial = digits % 3;
  const std::string_view before = typed.substr(0, typed.size() - partial);
  auto ends_as = [&](std::string_view end) {
    if (before.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(before[before.size() - end.size() + i])) != end[i]) return false;
    return true;
  };
  const bool flags = before.empty() || digits >= 3 || partial > 0 || ends_as("NOT") || ends_as("=") ||
                     ends_as("+") || ends_as("-") || ends_as("*");
  const bool counters = partial == 0 && (typed.empty() || digits >= 3);
  const int column = int(Utf16Length(typed.substr(0, typed.size() - partial))) + 1;
  const Range replaced{line, column, column + int(partial)};
  const VariableUses& uses = document.Uses();
  for (const auto& [v, lines] : uses.by_variable) {
    const bool counter = v >= VariableUses::kFirstCounter;
    if (counter ? !counters : !flags) continue;
    char label[8];
    if (counter)
      std::snprintf(label, sizeof label, "%c", char('A' + v - VariableUses::kFirstCounter));
    else
      std::snprintf(label, sizeof label, "%03d", v);
    if (!std::string_view(label).starts_with(typed.substr(typed.size() - partial))) continue;
    items.push_back({{"label", label},
                     {"kind", 6},  // a variable
                     {"detail", (counter ? "counter: " : "flag: ") + uses.Summary(v)},
                     {"documentation", {{"kind", "plaintext"}, {"value", uses.Describe(v)}}},
                     {"textEdit", {{"range", RangeJson(replaced)}, {"newText", label}}}});
  }
  return {{"isIncomplete", false}, {"items", items}};
}

Json Server::Rename(Document& document, const Json& params, std::string& refusal) {
  const auto at = PositionOf(params.value("position", Json()));
  if (!at || !params.contains("newName") || !params["newName"].is_string()) throw BadParams{"position or newName is missing"};
   const Analysis& a = document.analysis;
  const int k = BlockAt(a, at->first, at->second);
  if (k < 0) {
    refusal = "there is no block name here to rename";
    return nullptr;
  }
  const std::string new_name = params["newName"];
  std::optional<Bytes> sjis = Utf8ToCp932(new_name);
  if (!sjis) {
    refusal = "'" + new_name + "' has a character that Shift-JIS does not have";
  } else if (sjis->empty() || sjis->size() > kMaxBlockName) {
    refusal = "a block name is 1 to 8 bytes in Shift-JIS: '" + new_name + "' has " + std::to_string(sjis->size());
  } else if (IsReservedName(*sjis)) {
    refusal = "a block name that starts with KAB is the reader's own";
  } else if (sjis->find_first_of("\r\n\x1a") != Bytes::npos) {
    refusal = "a block name is one line";
  } else if (a.FindBlock(*sjis) >= 0 && a.FindBlock(*sjis) != k) {
    refusal = "there is a block named '" + new_name + "' already";
  }
  if (!refusal.empty()) return nullptr;
  const Block& block = a.blocks[size_t(k)];
  Json edits = Json::array();
  edits.push_back({{"range", RangeJson(block.name_range)}, {"newText", new_name}});
  for (const Reference& r : a.references)
    if (r.sjis_name == block.sjis_name) edits.push_back({{"range", RangeJson(r.range)}, {"newText", new_name}});
  return {{"changes", {{document.uri, edits}}}};
}

Json Server::CodeActions(Document& document, const Json& params) {
  Json actions = Json::array();
  if (!params.contains("range") || !params["range"].is_object()) throw BadParams{"range is missing"};
  const auto from = PositionOf(params["range"].value("start", Json()));
  const auto to = PositionOf(params["range"].value("end", Json()));
  if (!from || !to) throw BadParams{"range is missing"};
  for (const Finding& finding : document.analysis.findings) {
    if (finding.range.line < from->first || finding.range.line > to->first) continue;
    // A line too long for a record: the characters the compiler drops, taken out.
    if (finding.code == "line-cut") {
      const std::optional<int> end = CutLineEnd(document.analysis, finding.range.line);
      if (!end) continue;
      const Range lost{finding.range.line, *end, int(Utf16Length(document.Lines().Line(size_t(finding.range.line))))};
      Json edit = {{"changes", {{document.uri, Json::array({{{"range", RangeJson(lost)}, {"newText", ""}}})}}}};
      actions.push_back({{"title", "cut the line at its last whole character"},
                         {"kind", "quickfix"},
                         {"diagnostics", Json::array({DiagnosticOf(document, finding)})},
                         {"edit", edit}});
      continue;
    }
    if (!finding.did_you_mean) continue;
    Json edit = {{"changes", {{document.uri, Json::array({{{"range", RangeJson(finding.range)}, {"newText", *finding.did_you_mean}}})}}}};
    actions.push_back({{"title", "jump to '" + *finding.did_you_mean + "'"},
                       {"kind", "quickfix"},
                       {"diagnostics", Json::array({DiagnosticOf(document, finding)})},
                       {"isPreferred", true},
                       {"edit", edit}});
  }
  return actions;
}

}  // namespace kab::lsp
