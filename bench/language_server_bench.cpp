// kab-bench-language-server [runs]: kab-language-server on the maximal novel, as an editor drives
// it over its pipes, against the compiler's own full pass (RunKabmaker in-process) measured in the
// same run: the diagnostics after a one-character edit (the edit sent to the diagnostics received),
// a definition and a completion, the route findings on save against kabcheck on the same source as
// a whole program, and the server's peak resident memory. Goals: diagnostics within 30 ms,
// definition and completion within 5 ms, route findings within kabcheck's time, memory under
// 100 MB.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "formats/cp932.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Client {
 public:
  explicit Client(const kabtest::RunOptions& options) : server_(kabtest::Program("kab-language-server"), {}, options) {}
  void Send(const Json& message) {
    const std::string body = message.dump();
    SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void SendRaw(const std::string& bytes) { server_.Send(bytes); }
  int Request(const std::string& method, Json params) {
    Send({{"jsonrpc", "2.0"}, {"id", next_id_}, {"method", method}, {"params", std::move(params)}});
    return next_id_++;
  }
  void Notify(const std::string& method, Json params) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  Json Receive() {
    std::optional<std::string> header = server_.ReadUntil("\r\n\r\n", 600s);
    if (!header) return nullptr;
    const size_t length = std::stoul(header->substr(header->find("Content-Length: ") + 16));
    std::optional<std::string> body = server_.Read(length, 600s);
    if (!body) return nullptr;
    received_ = Clock::now();
    return Json::parse(*body);
  }
  Json Response(int id) {
    for (;;) {
      Json m = Receive();
      if (m.is_null() || (m.contains("id") && m["id"] == id)) return m;
    }
  }
  Json Diagnostics(int version) {
    for (;;) {
      Json m = Receive();
      if (m.is_null()) return m;
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("version", -1) == version)
        return m["params"]["diagnostics"];
    }
  }
  kabtest::Ended End() {
    Response(Request("shutdown", nullptr));
    Notify("exit", nullptr);
    server_.CloseInput();
    return server_.Wait();
  }

  // When the last message's last byte came, before the client's own parse of it.
  Clock::time_point received() const { return received_; }

 private:
  kabtest::PipedProcess server_;
  int next_id_ = 1;
  Clock::time_point received_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A figure, its ratio to the compiler's full pass, and whether it meets its goal.
void Print(const char* what, double ms, double compile_ms, double goal_ms) {
  std::printf("%-44s %10.2f ms (ratio %.2f to the full pass; goal %.0f ms: %s)\n", what, ms, ms / compile_ms,
              goal_ms, ms <= goal_ms ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  kabbench::KeepHeapWarm();
  std::signal(SIGPIPE, SIG_IGN);
  const int runs = kabbench::RunsFromArgs(argc, argv);
  kabtest::TempDir dir("kab-bench");
  const kabbench::fs::path source = dir.path() / "novel.txt";
  const std::string novel = kab::GenerateMaximalNovel();
  kab::WriteWholeFile(source, novel);
  const std::string text = kab::Cp932ToUtf8(novel);  // as an editor holds it
  std::printf("maximal novel: %d blocks, %zu lines, %zu bytes (%zu in UTF-8)\n", kab::kMaximalNovelBlocks,
              kabtest::SplitLineViews(novel).size(), novel.size(), text.size());

  const std::vector<std::string> args{source.string()};
  const double compile_ms = kabbench::BestOfMs(runs, [&] {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    kab::RunKabmaker(args, console);
  });
  std::printf("best of %d runs; the compiler's full pass (RunKabmaker): %.2f ms\n", runs, compile_ms);

  kabtest::RunOptions options;
  options.env = {{"XDG_STATE_HOME", (dir.path() / "state").string()}};
  Client client(options);
  client.Response(client.Request(
      "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}}));
  client.Notify("initialized", Json::object());
  const std::string uri = "file://" + source.string();
  auto start = Clock::now();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "kab"}, {"version", 1}, {"text", text}}}});
  const Json first = client.Diagnostics(1);
  const double open_ms = Ms(Clock::now() - start);
  std::printf("%-44s %10.2f ms (ratio %.2f), %zu diagnostics\n", "didOpen to the diagnostics", open_ms,
              open_ms / compile_ms, first.size());

  // One character typed at the start of a line in the middle of the novel, and taken out again,
  // as an editor sends it (the range changed); the time from the message sent to the diagnostics
  // received.
  const size_t middle_line = kabtest::SplitLineViews(text).size() / 2;
  std::vector<double> edits;
  int version = 1;
  for (int i = 0; i < std::max(runs, 2) * 2; ++i) {
    const bool insert = i % 2 == 0;
    ++version;
    const Json range = {{"start", {{"line", middle_line}, {"character", 0}}},
                        {"end", {{"line", middle_line}, {"character", insert ? 0 : 1}}}};
    const Json message = {{"jsonrpc", "2.0"},
                          {"method", "textDocument/didChange"},
                          {"params", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                      {"contentChanges", Json::array({{{"range", range}, {"text", insert ? "x" : ""}}})}}}};
    const std::string body = message.dump();
    start = Clock::now();
    client.SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    client.Diagnostics(version);
    edits.push_back(Ms(Clock::now() - start));
  }
  const double edit_ms = *std::min_element(edits.begin(), edits.end());
  Print("edit of one character to the diagnostics", edit_ms, compile_ms, 30);

  // A conditional jump's target halfway down ("?units,NAME"), for a definition and a completion.
  const std::vector<std::string_view> lines = kabtest::SplitLineViews(text);
  size_t target = lines.size() / 2;
  while (target < lines.size() && !(lines[target].starts_with("?") && lines[target].find(',') != std::string_view::npos))
    ++target;
  const size_t column = lines[target].find(',') + 2;
  const Json position = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", target}, {"character", column}}}};
  std::vector<double> definitions, completions;
  Json answer;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    answer = client.Response(client.Request("textDocument/definition", position));
    definitions.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    Json completion = client.Response(client.Request("textDocument/completion", position));
    completions.push_back(Ms(Clock::now() - start));
    if (i == 0) std::printf("(the definition: %s; %zu completions)\n", answer["result"].dump().c_str(),
                            completion["result"].size());
  }
  Print("definition", *std::min_element(definitions.begin(), definitions.end()), compile_ms, 5);
  Print("completion", *std::min_element(completions.begin(), completions.end()), compile_ms, 5);

  // The route findings of the text as saved (the last edit took the character out again), the
  // best of as many saves as runs, against the best of as many runs of kabcheck.
  // kabcheck's time is to its report written into the pipe; the server's to the findings received,
  // and, apart, to their parse by this client (nlohmann-json; an editor's own parser differs).
  Json saved;
  std::vector<double> saves, parsed;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    client.Notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    saved = client.Diagnostics(version);
    parsed.push_back(Ms(Clock::now() - start));
    saves.push_back(Ms(client.received() - start));
  }
  const double save_ms = *std::min_element(saves.begin(), saves.end());
  const double parsed_ms = *std::min_element(parsed.begin(), parsed.end());
  const double kabcheck_ms = kabbench::SpawnBestOfMs(runs, {kabtest::Program("kabcheck").string(), "--json", source.string()});
  std::printf("(%zu diagnostics after the save)\n", saved.size());
  Print("didSave to the route findings received", save_ms, compile_ms, kabcheck_ms);
  std::printf("%-44s %10.2f ms (ratio %.2f to the full pass)\n", "(and parsed by this client)", parsed_ms,
              parsed_ms / compile_ms);
  std::printf("%-44s %10.2f ms (ratio %.2f to the full pass)\n", "kabcheck --json novel.txt (the goal above)",
              kabcheck_ms, kabcheck_ms / compile_ms);

  const kabtest::Ended ended = client.End();
  std::printf("%-44s %10.1f MB (goal 100 MB: %s; exit code %d)\n", "the server's peak resident memory",
              double(ended.peak_kib) / 1024.0, ended.peak_kib <= 100 * 1024 ? "met" : "NOT MET", ended.exit_code);
  return 0;
}
