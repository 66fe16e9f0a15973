// kab-language-server end to end: the built program driven over its pipes by a small JSON-RPC
// client, as an editor drives it. What it reports is held to what the compiler and the route
// checker print for the same file: KABMAKER --diagnostics=gnu's lines and kabcheck --json's
// findings.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "tests/test_support.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kWait = 20s;  // for one message; a sanitized build's route search takes a while

class Client {
 public:
  explicit Client(const kabtest::fs::path& home) : server_(kabtest::Program("kab-language-server"), {}, Options(home)) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  // HOME and the XDG directories in the test's own directory: whatever the server writes is seen.
  static kabtest::RunOptions Options(const kabtest::fs::path& home) {
    kabtest::RunOptions options;
    options.env = {{"HOME", home.string()},
                   {"XDG_STATE_HOME", (home / "state").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"KAB_SOURCE_ENCODING", std::nullopt}};
    return options;
  }

  void SendRaw(std::string_view bytes) { ASSERT_TRUE(server_.Send(bytes)); }
  static std::string Framed(const Json& message) {
    const std::string body = message.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  void Send(const Json& message) { SendRaw(Framed(message)); }
  void Notify(const std::string& method, Json params) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  int SendRequest(const std::string& method, Json params) {
    const int id = next_id_++;
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return id;
  }

  // The next message from the server; null when none came in time.
  Json Receive() {
    std::optional<std::string> header = server_.ReadUntil("\r\n\r\n", kWait);
    if (!header) return nullptr;
    const size_t at = header->find("Content-Length: ");
    if (at == std::string::npos) return nullptr;
    const size_t length = std::stoul(header->substr(at + 16));
    std::optional<std::string> body = server_.Read(length, kWait);
    if (!body) return nullptr;
    return Json::parse(*body);
  }
  // The answer to request id; notifications on the way are kept.
  Json Response(int id) {
    for (;;) {
      Json message = Receive();
      if (message.is_null()) return nullptr;
      if (message.contains("id") && message["id"] == id && !message.contains("method")) return message;
      if (message.contains("id") && message["id"].is_null()) {
        errors_.push_back(message);
        continue;
      }
      notifications_.push_back(message);
    }
  }
  Json Request(const std::string& method, Json params) { return Response(SendRequest(method, std::move(params))); }
  // The next diagnostics published for uri.
  Json Diagnostics(const std::string& uri) {
    for (;;) {
      for (auto it = notifications_.begin(); it != notifications_.end(); ++it)
        if ((*it)["method"] == "textDocument/publishDiagnostics" && (*it)["params"]["uri"] == uri) {
          Json params = (*it)["params"];
          notifications_.erase(it);
          return params["diagnostics"];
        }
      Json message = Receive();
      if (message.is_null()) return nullptr;
      if (message.contains("id") && message["id"].is_null())
        errors_.push_back(message);
      else
        notifications_.push_back(message);
    }
  }
  // Whether diagnostics for uri came and wait to be taken.
  bool HasDiagnostics(const std::string& uri) const {
    for (const Json& n : notifications_)
      if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri) return true;
    return false;
  }
  // The next error answered without an id (to a message that had none to answer).
  Json UnaddressedError() {
    while (errors_.empty()) {
      Json message = Receive();
      if (message.is_null()) return nullptr;
      if (message.contains("id") && message["id"].is_null())
        errors_.push_back(message);
      else
        notifications_.push_back(message);
    }
    Json error = errors_.front();
    errors_.erase(errors_.begin());
    return error;
  }

  // The notifications of this method that have come so far, taken.
  std::vector<Json> Take(const std::string& method) {
    std::vector<Json> taken;
    for (auto it = notifications_.begin(); it != notifications_.end();)
      if ((*it)["method"] == method) {
        taken.push_back(*it);
        it = notifications_.erase(it);
      } else {
        ++it;
      }
    return taken;
  }

  void Initialize(Json options = Json::object(), Json root_uri = nullptr) {
    Json reply = Request("initialize", {{"processId", nullptr},
                                        {"rootUri", std::move(root_uri)},
                                        {"capabilities", Json::object()},
                                        {"initializationOptions", std::move(options)}});
    ASSERT_TRUE(reply.contains("result")) << reply;
    Notify("initialized", Json::object());
  }
  void Open(const std::string& uri, const std::string& text, int version = 1) {
    Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "kab"}, {"version", version}, {"text", text}}}});
  }
  kabtest::Ended Shutdown() {
    Json reply = Request("shutdown", nullptr);
    EXPECT_TRUE(reply.contains("result")) << reply;
    Notify("exit", nullptr);
    return Wait();
  }
  kabtest::Ended Wait() {
    server_.CloseInput();
    return server_.Wait();
  }

 private:
  kabtest::PipedProcess server_;
  int next_id_ = 1;
  std::vector<Json> notifications_;
  std::vector<Json> errors_;
};

Json At(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The text of Shift-JIS bytes as an editor holds it, in UTF-8.
std::string Utf8(const std::string& sjis) {
  kabtest::TempDir dir("kablsp");
  kabtest::WriteFile(dir.path() / "in", sjis);
  kabtest::RunResult r = kabtest::Run("iconv", {"-f", "CP932", "-t", "UTF-8", (dir.path() / "in").string()});
  return r.out;
}

// The diagnostics as KABMAKER's GNU lines: each, then its related notes.
std::string AsGnuLines(const Json& diagnostics, const std::string& path) {
  std::string out;
  for (const Json& d : diagnostics) {
    if (d["source"] != "KABMAKER") continue;
    const int line = d["range"]["start"]["line"].get<int>() + 1;
    const std::string kind = d["severity"] == 1 ? "error" : "warning";
    const bool whole_file = d["range"]["start"]["line"] == 0 && d["range"]["end"]["character"] == 0 &&
                            d["range"]["end"]["line"] == 0 && d.value("code", "") != "1";
    out += path + (whole_file && line == 1 ? "" : ":" + std::to_string(line)) + ": " + kind + ": " +
           d["message"].get<std::string>() + "\n";
    for (const Json& note : d.value("relatedInformation", Json::array()))
      out += path + ":" + std::to_string(note["location"]["range"]["start"]["line"].get<int>() + 1) +
             ": note: " + note["message"].get<std::string>() + "\n";
  }
  return out;
}

class LanguageServerTest : public ::testing::Test {
 protected:
  kabtest::TempDir dir_{"kablsp"};
  kabtest::fs::path home() { return dir_.path() / "home"; }
  kabtest::fs::path work() { return dir_.path() / "work"; }
  void SetUp() override {
    kabtest::fs::create_directories(home());
    kabtest::fs::create_directories(work());
  }
  std::string Uri(const std::string& name) { return "file://" + (work() / name).string(); }
};

struct DiagnosticsCase {
  const char* name;
  std::string source;  // the file's bytes
};

TEST_F(LanguageServerTest, DiagnosticsAreTheCompilersGnuLines) {
  const std::vector<DiagnosticsCase> cases = {
      {"a misspelled jump, a far one and an unused block",
       kabtest::SjisLines({"#DOOR", "t", "?000", "go", "door", "?000", "far", "NOWHERE", "?END", "#LOST", "x", "/"})},
      {"an error stops the compile at its line", kabtest::SjisLines({"#A", "t", "?000", "x", "B", "?END", "!1", "#B", "/"})},
      {"a name too long, in Japanese", kabtest::SjisLines({"#扉の向こう側へ", "t", "/"})},
      {"a blank after a jump's name, and a case-only difference",
       kabtest::SjisLines({"#DOOR", "t", "?000", "go", "DOOR ", "?000", "g", "Door", "?END"})},
      {"UTF-8 with a character Shift-JIS lacks", "#A\r\n☃\r\n/\r\n"},
      {"no block at all", kabtest::SjisLines({"TITLE=T"})},
      {"a clean novel", kabtest::SjisLines({"#A", "はじめ", "/"})},
  };
  Client client(home());
  client.Initialize();
  int n = 0;
  for (const DiagnosticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "novel" + std::to_string(++n) + ".txt";
    const kabtest::fs::path path = work() / name;
    kabtest::WriteFile(path, c.source);
    kabtest::RunResult compiled = kabtest::Run(kabtest::Program("KABMAKER"), {"--diagnostics=gnu", path.string()});
    const bool utf8 = c.source.find("☃") != std::string::npos;
    client.Open(Uri(name), utf8 ? c.source : Utf8(c.source));
    const Json diagnostics = client.Diagnostics(Uri(name));
    ASSERT_FALSE(diagnostics.is_null());
    EXPECT_EQ(AsGnuLines(diagnostics, path.string()), compiled.err);
  }
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// The same on every source of the compiler's fuzz corpus that an editor can hold as text (its
// bytes are CP932): sources of every shape, most of them broken somewhere.
TEST_F(LanguageServerTest, DiagnosticsAreTheCompilersOnTheCompilersFuzzCorpus) {
  Client client(home());
  client.Initialize();
  int compared = 0;
  for (const auto& entry : kabtest::fs::directory_iterator(kabtest::SourceDir() / "fuzz/corpus/fuzz_compile")) {
    const std::string source = kabtest::ReadFile(entry.path());
    const kabtest::fs::path path = work() / (entry.path().filename().string() + ".txt");
    kabtest::WriteFile(path, source);
    kabtest::RunResult as_text = kabtest::Run("iconv", {"-f", "CP932", "-t", "UTF-8", path.string()});
    if (as_text.exit_code != 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    kabtest::RunResult compiled = kabtest::Run(kabtest::Program("KABMAKER"), {"--diagnostics=gnu", path.string()});
    const std::string uri = "file://" + path.string();
    client.Open(uri, as_text.out);
    const Json diagnostics = client.Diagnostics(uri);
    ASSERT_FALSE(diagnostics.is_null());
    EXPECT_EQ(AsGnuLines(diagnostics, path.string()), compiled.err);
    client.Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    ASSERT_EQ(client.Diagnostics(uri), Json::array());
    ++compared;
  }
  EXPECT_GT(compared, 50);
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// Where a diagnostic points, its code and its fix: the misspelled jump's name is underlined, its
// notes are related, and the quick fix writes the name meant.
TEST_F(LanguageServerTest, MisspelledJumpIsUnderlinedWithItsFix) {
  Client client(home());
  client.Initialize();
  const std::string uri = Uri("n.txt");
  client.Open(uri, "#DOOR\nt\n?END\n?001,DORR\ndoor\n");
  const Json diagnostics = client.Diagnostics(uri);
  ASSERT_EQ(diagnostics.size(), 2u) << diagnostics;
  EXPECT_EQ(diagnostics[0]["range"], Json::parse(R"({"start":{"line":3,"character":5},"end":{"line":3,"character":9}})"));
  EXPECT_EQ(diagnostics[0]["code"], "unknown-target");
  EXPECT_EQ(diagnostics[0]["severity"], 2);
  EXPECT_EQ(diagnostics[1]["range"], Json::parse(R"({"start":{"line":4,"character":0},"end":{"line":4,"character":4}})"));
  Json actions = client.Request("textDocument/codeAction",
                                {{"textDocument", {{"uri", uri}}},
                                 {"range", diagnostics[1]["range"]},
                                 {"context", {{"diagnostics", Json::array()}}}})["result"];
  ASSERT_EQ(actions.size(), 1u) << actions;
  EXPECT_EQ(actions[0]["edit"]["changes"][uri][0]["newText"], "DOOR");
  EXPECT_EQ(actions[0]["edit"]["changes"][uri][0]["range"], diagnostics[1]["range"]);
  // The fix names the diagnostic as it was published, notes and all.
  EXPECT_EQ(actions[0]["diagnostics"], Json::array({diagnostics[1]}));

  // An error carries the main pass's message number.
  client.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                            {"contentChanges", Json::array({{{"text", "#A\nt\n!1\n/\n"}}})}});
  const Json changed = client.Diagnostics(uri);
  ASSERT_EQ(changed.size(), 1u) << changed;
  EXPECT_EQ(changed[0]["code"], "9");  // "!" where no operation may stand
  EXPECT_EQ(changed[0]["range"]["start"]["line"], 2);

  // A line past 255 bytes in Shift-JIS: the fix takes out the characters the compiler drops.
  std::string long_line;
  for (int i = 0; i < 130; ++i) long_line += "あ";
  client.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 3}}},
                                            {"contentChanges", Json::array({{{"text", "#A\n" + long_line + "\n/\n"}}})}});
  const Json cut = client.Diagnostics(uri);
  ASSERT_FALSE(cut.is_null());
  Json fix;
  for (const Json& d : cut)
    if (d.value("code", "") == "line-cut") {
      Json found = client.Request("textDocument/codeAction", {{"textDocument", {{"uri", uri}}},
                                                              {"range", d["range"]},
                                                              {"context", {{"diagnostics", Json::array()}}}})["result"];
      ASSERT_EQ(found.size(), 1u) << found;
      fix = found[0]["edit"]["changes"][uri][0];
    }
  EXPECT_EQ(fix, Json::parse(R"({"range":{"start":{"line":1,"character":127},"end":{"line":1,"character":130}},"newText":""})"))
      << cut;
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// Definition, references, symbols, completion, hover and rename, on a source whose names and
// lines hold Japanese (three bytes in UTF-8, two in Shift-JIS, one UTF-16 unit each).
TEST_F(LanguageServerTest, NavigatesAndRenamesBlocks) {
  Client client(home());
  client.Initialize();
  const std::string uri = Uri("nav.txt");
  client.Open(uri, "#START\n今日は晴れ\n?000\n扉へ\n扉\n?END\n"       // lines 0 to 5
                   "#扉\n吉野家の扉だ\n?END\n?001,扉\nSTART\n");  // lines 6 to 10
  ASSERT_EQ(client.Diagnostics(uri), Json::array());

  Json definition = client.Request("textDocument/definition", At(uri, 9, 6))["result"];
  EXPECT_EQ(definition["range"], Json::parse(R"({"start":{"line":6,"character":1},"end":{"line":6,"character":2}})"));
  EXPECT_TRUE(client.Request("textDocument/definition", At(uri, 1, 1))["result"].is_null());

  Json params = At(uri, 4, 0);
  params["context"] = {{"includeDeclaration", true}};
  Json references = client.Request("textDocument/references", params)["result"];
  ASSERT_EQ(references.size(), 3u) << references;
  EXPECT_EQ(references[1]["range"], Json::parse(R"({"start":{"line":4,"character":0},"end":{"line":4,"character":1}})"));
  EXPECT_EQ(references[2]["range"], Json::parse(R"({"start":{"line":9,"character":5},"end":{"line":9,"character":6}})"));

  Json symbols = client.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}})["result"];
  ASSERT_EQ(symbols.size(), 2u) << symbols;
  EXPECT_EQ(symbols[0]["name"], "START");
  EXPECT_EQ(symbols[0]["detail"], "今日は晴れ");
  EXPECT_EQ(symbols[1]["name"], "扉");
  EXPECT_EQ(symbols[1]["detail"], "吉野家の扉だ");
  // Each block's range holds its name's: from its "#" to the line before the next, the last to the end.
  EXPECT_EQ(symbols[0]["range"], Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":5,"character":4}})"));
  EXPECT_EQ(symbols[1]["range"], Json::parse(R"({"start":{"line":6,"character":0},"end":{"line":11,"character":0}})"));

  Json hover = client.Request("textDocument/hover", At(uri, 4, 0))["result"];
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("吉野家の扉だ"), std::string::npos) << hover;

  // The names that begin as typed, replacing the whole target.
  Json completion = client.Request("textDocument/completion", At(uri, 9, 5))["result"]["items"];
  ASSERT_EQ(completion.size(), 2u) << completion;
  EXPECT_EQ(completion[1]["label"], "扉");
  EXPECT_EQ(completion[1]["detail"], "吉野家の扉だ");
  EXPECT_EQ(completion[1]["textEdit"]["range"], Json::parse(R"({"start":{"line":9,"character":5},"end":{"line":9,"character":6}})"));
  completion = client.Request("textDocument/completion", At(uri, 10, 2))["result"]["items"];
  ASSERT_EQ(completion.size(), 1u) << completion;
  EXPECT_EQ(completion[0]["label"], "START");
  EXPECT_EQ(completion[0]["textEdit"]["range"], Json::parse(R"({"start":{"line":10,"character":0},"end":{"line":10,"character":5}})"));

  // A command line's word.
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", Json::parse(R"([{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},"text":">bg=x.mid\n"}])")}});
  completion = client.Request("textDocument/completion", At(uri, 1, 3))["result"]["items"];
  std::vector<std::string> words;
  for (const Json& item : completion) words.push_back(item["label"]);
  EXPECT_EQ(words, (std::vector<std::string>{"COL=", "FCL=", "WAV=", "BGM=", "BMP="}));
  EXPECT_EQ(completion[3]["textEdit"]["range"], Json::parse(R"({"start":{"line":1,"character":1},"end":{"line":1,"character":4}})"));
  ASSERT_FALSE(client.Diagnostics(uri).is_null());  // of the line, checked before the completion
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", Json::parse(R"([{"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":0}},"text":""}])")}});
  ASSERT_EQ(client.Diagnostics(uri), Json::array());

  // Changes by range, counted in UTF-16 units: "吉野家の扉だ" becomes "吉X家の扉だ", the choice's "扉" "戸".
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", Json::parse(R"([{"range":{"start":{"line":7,"character":1},"end":{"line":7,"character":2}},"text":"X"},
                                                    {"range":{"start":{"line":4,"character":0},"end":{"line":4,"character":1}},"text":"戸"}])")}});
  const Json changed = client.Diagnostics(uri);
  ASSERT_EQ(changed.size(), 1u) << changed;
  EXPECT_EQ(changed[0]["range"], Json::parse(R"({"start":{"line":4,"character":0},"end":{"line":4,"character":1}})"));
  symbols = client.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}})["result"];
  EXPECT_EQ(symbols[1]["detail"], "吉X家の扉だ");
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 3}}},
                 {"contentChanges", Json::parse(R"([{"range":{"start":{"line":4,"character":0},"end":{"line":4,"character":1}},"text":"扉"}])")}});
  ASSERT_EQ(client.Diagnostics(uri), Json::array());

  Json rename = At(uri, 4, 0);
  rename["newName"] = "裏口の扉";  // 4 characters, 8 bytes in Shift-JIS
  Json edit = client.Request("textDocument/rename", rename)["result"];
  ASSERT_EQ(edit["changes"][uri].size(), 3u) << edit;
  EXPECT_EQ(edit["changes"][uri][0]["range"],
            Json::parse(R"({"start":{"line":6,"character":1},"end":{"line":6,"character":2}})"));

  struct Refusal {
    const char* name;
    const char* says;
  };
  for (const Refusal& r : {Refusal{"裏口の扉だ", "1 to 8 bytes"}, Refusal{"", "1 to 8 bytes"},
                           Refusal{"KABVER", "KAB"}, Refusal{"START", "already"}, Refusal{"☃", "Shift-JIS"}}) {
    SCOPED_TRACE(r.name);
    rename["newName"] = r.name;
    Json refused = client.Request("textDocument/rename", rename);
    ASSERT_TRUE(refused.contains("error")) << refused;
    EXPECT_NE(refused["error"]["message"].get<std::string>().find(r.says), std::string::npos) << refused;
  }
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// A flag's or a counter's hover and completion: every line that changes it and every line that
// tests it.
TEST_F(LanguageServerTest, HoverAndCompletionOfAFlagOrCounterListItsLines) {
  Client client(home());
  client.Initialize();
  const std::string uri = Uri("vars.txt");
  client.Open(uri, "#START\n!not001\n!k0\nSTART\n?END\n?001,OPEN\nKEY\n"  // lines 1 to 7
                   "#KEY\n!001\n!K+\nKEY\n?END\n?K>A,OPEN\nSTART\n"       // lines 8 to 14
                   "#OPEN\n!+001=002\nOPEN\n/\n");                        // lines 15 to 18
  ASSERT_EQ(client.Diagnostics(uri), Json::array());
  const std::string flag = client.Request("textDocument/hover", At(uri, 8, 1))["result"]["contents"]["value"];
  EXPECT_EQ(flag, "flag 001\nchanged at:\n    line 2: !not001\n    line 9: !001\n"
                  "tested at:\n    line 6: ?001,OPEN\n    line 16: !+001=002");
  const std::string counter = client.Request("textDocument/hover", At(uri, 12, 1))["result"]["contents"]["value"];
  EXPECT_EQ(counter, "counter K\nchanged at:\n    line 3: !k0\n    line 10: !K+\ntested at:\n    line 13: ?K>A,OPEN");
  EXPECT_TRUE(client.Request("textDocument/hover", At(uri, 3, 1))["result"].is_null());  // a text line

  // Completion in a condition or an operation: the flags and counters the novel uses, each with
  // where it is changed and tested, where a unit of their kind can start.
  struct CompletionCase {
    int line, character;
    std::vector<std::string> labels;
    int replaced_from;  // the character the item's text replaces from
  };
  const std::vector<CompletionCase> cases = {
      {5, 1, {"001", "002", "K"}, 1},  // "?|001,OPEN": the units begin
      {5, 2, {"001", "002"}, 1},       // "?0|01": a flag's digits begun
      {5, 4, {"001", "002", "K"}, 4},  // "?001|": after a whole flag
      {15, 2, {"001", "002"}, 2},      // "!+|001=002": after an operator
      {15, 6, {"001", "002"}, 6},      // "!+001=|002"
      {12, 2, {}, 0},                  // "?K|>A": inside a counter's unit
      {4, 4, {}, 0},                   // "?END"
  };
  for (const CompletionCase& c : cases) {
    const Json items = client.Request("textDocument/completion", At(uri, c.line, c.character))["result"]["items"];
    std::vector<std::string> labels;
    for (const Json& item : items) {
      labels.push_back(item["label"]);
      EXPECT_EQ(item["textEdit"]["range"]["start"]["character"], c.replaced_from) << item;
    }
    EXPECT_EQ(labels, c.labels) << "line " << c.line + 1 << ", character " << c.character;
  }
  const Json items = client.Request("textDocument/completion", At(uri, 5, 1))["result"]["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["detail"], "flag: changed at lines 2, 9; tested at lines 6, 16");
  EXPECT_EQ(items[1]["detail"], "flag: changed at line 16; tested at no line");
  EXPECT_EQ(items[2]["detail"], "counter: changed at lines 3, 10; tested at line 13");
  EXPECT_EQ(items[0]["documentation"]["value"], flag);

  // A string variable in a text line: its question and its default from the header.
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", Json::array({{{"text", "%1=あなたの名前は？,ハル\n#START\nようこそ%1、%2\n/\n"}}})}});
  ASSERT_EQ(client.Diagnostics(uri), Json::array());
  Json hover = client.Request("textDocument/hover", At(uri, 2, 5))["result"];
  EXPECT_EQ(hover["contents"]["value"], "string variable %1\n\nthe question: あなたの名前は？\nthe default: ハル") << hover;
  EXPECT_EQ(hover["range"], Json::parse(R"({"start":{"line":2,"character":4},"end":{"line":2,"character":6}})"));
  hover = client.Request("textDocument/hover", At(uri, 2, 8))["result"];
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("the header does not set it"), std::string::npos) << hover;
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// Bad messages get a JSON-RPC error, and the server answers the next request all the same.
TEST_F(LanguageServerTest, MalformedMessagesAreAnsweredAndTheServerGoesOn) {
  Client client(home());
  client.Initialize();
  client.SendRaw("Content-Length: 5\r\n\r\n{oops");
  Json error = client.UnaddressedError();
  EXPECT_EQ(error["error"]["code"], -32700) << error;
  client.SendRaw("Content-Type: x\r\n\r\n");
  error = client.UnaddressedError();
  EXPECT_EQ(error["error"]["code"], -32700) << error;
  client.Send(Json::array({1, 2}));
  error = client.UnaddressedError();
  EXPECT_EQ(error["error"]["code"], -32600) << error;

  Json reply = client.Request("textDocument/definition", {{"textDocument", 5}});
  EXPECT_EQ(reply["error"]["code"], -32602) << reply;
  reply = client.Request("textDocument/definition", {{"textDocument", {{"uri", Uri("none.txt")}}}, {"position", 1}});
  EXPECT_TRUE(reply["result"].is_null()) << reply;  // a document that is not open
  reply = client.Request("no/such", Json::object());
  EXPECT_EQ(reply["error"]["code"], -32601) << reply;
  // A source that is not a novel at all: one error, no crash.
  const std::string uri = Uri("binary.txt");
  client.Open(uri, std::string("\x7f" "ELF\x01\x02", 6));
  const Json diagnostics = client.Diagnostics(uri);
  ASSERT_FALSE(diagnostics.is_null());
  EXPECT_EQ(diagnostics.size(), 1u) << diagnostics;

  EXPECT_EQ(client.Shutdown().exit_code, 0);
  // Its log is where the XDG directories say, and nothing else was written.
  EXPECT_TRUE(kabtest::fs::is_regular_file(home() / "state/kab/kab-language-server.log"));
  std::vector<std::string> written;
  for (const auto& entry : kabtest::fs::recursive_directory_iterator(dir_.path()))
    if (entry.is_regular_file()) written.push_back(kabtest::fs::relative(entry.path(), dir_.path()).string());
  EXPECT_EQ(written, std::vector<std::string>{"home/state/kab/kab-language-server.log"});
}

// A request cancelled before its turn is answered as cancelled, and only it; a cancellation of a
// request already answered, or of none, is not answered at all.
TEST_F(LanguageServerTest, ACancelledRequestIsAnsweredAsCancelled) {
  Client client(home());
  client.Initialize();
  const std::string uri = Uri("novel.txt");
  client.Open(uri, "#A\nt\n?END\nA\n");
  ASSERT_FALSE(client.Diagnostics(uri).is_null());
  auto request = [&](int id) {
    Json params = At(uri, 3, 0);
    return Client::Framed({{"jsonrpc", "2.0"}, {"id", id}, {"method", "textDocument/definition"}, {"params", params}});
  };
  auto cancel = [&](Json id) {
    return Client::Framed({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}});
  };
  // One write: the server has all three before it answers the first.
  client.SendRaw(request(100) + cancel(100) + request(101));
  Json reply = client.Response(100);
  EXPECT_EQ(reply["error"]["code"], -32800) << reply;
  reply = client.Response(101);
  EXPECT_EQ(reply["result"]["range"]["start"]["line"], 0) << reply;
  // Too late, and of an id never sent: the next request is the next answer.
  client.SendRaw(cancel(101) + cancel("nothing") + request(102));
  const Json next = client.Receive();
  EXPECT_EQ(next["id"], 102) << next;
  EXPECT_TRUE(next.contains("result")) << next;
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// Workspace symbols: the blocks of every source of the folder, read from disk, and of the open
// documents as the editor holds them. Only regular files of bounded size are read: not through a
// link (out of the folder or not), not a FIFO, not a 2 GiB file, which is told of once; a file
// that went away is passed over.
TEST_F(LanguageServerTest, WorkspaceSymbolsReadTheFoldersSourcesWithinBounds) {
  namespace fs = kabtest::fs;
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(work() / "sub");
  fs::create_directories(work() / ".hidden");
  kabtest::WriteFile(work() / "物語.txt", kabtest::SjisLines({"#START", "はじまり", "?END", "扉", "#扉", "あ", "/"}));
  kabtest::WriteFile(work() / "sub" / "far.TXT", "#FAR\nUTF-8 の本文\n/\n");
  kabtest::WriteFile(work() / "open.txt", "#ONDISK\nt\n/\n");
  kabtest::WriteFile(work() / "notes.txt", "hello\n");
  kabtest::WriteFile(work() / "far.md", "#NOTASOURCE\nt\n/\n");
  kabtest::WriteFile(work() / ".hidden" / "h.txt", "#HIDDEN\nt\n/\n");
  kabtest::WriteFile(outside / "x.txt", "#OUTSIDE\nt\n/\n");
  fs::create_symlink(outside / "x.txt", work() / "link.txt");
  fs::create_directory_symlink(outside, work() / "linkdir");
  fs::create_symlink(outside / "gone.txt", work() / "dangling.txt");
  ASSERT_EQ(::mkfifo((work() / "pipe.txt").c_str(), 0600), 0);
  {
    // Sparse: two GiB that take no room.
    std::ofstream huge(work() / "huge.txt");
    huge << "#HUGE\n";
  }
  fs::resize_file(work() / "huge.txt", uint64_t(2) << 30);

  Client client(home());
  client.Initialize(Json::object(), "file://" + work().string());
  const std::string open_uri = Uri("open.txt");
  client.Open(open_uri, "#INMEMORY\nt\n/\n");
  ASSERT_FALSE(client.Diagnostics(open_uri).is_null());

  auto symbols = [&](const std::string& query) {
    const Json reply = client.Request("workspace/symbol", {{"query", query}});
    EXPECT_TRUE(reply.contains("result")) << reply;
    std::map<std::string, Json> by_name;
    for (const Json& symbol : reply.value("result", Json::array())) by_name[symbol["name"]] = symbol["location"];
    return by_name;
  };
  std::map<std::string, Json> found = symbols("");
  std::vector<std::string> names;
  for (const auto& [name, location] : found) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"FAR", "INMEMORY", "START", "扉"}));
  // A Japanese file name in the URI as an editor writes it; the name's place in UTF-16 units.
  EXPECT_EQ(found["扉"], Json({{"uri", "file://" + work().string() + "/%E7%89%A9%E8%AA%9E.txt"},
                               {"range", {{"start", {{"line", 4}, {"character", 1}}}, {"end", {{"line", 4}, {"character", 2}}}}}}))
      << found["扉"];
  EXPECT_EQ(found["INMEMORY"]["uri"], open_uri);
  // The 2 GiB file was not read, and the author is told so once.
  std::vector<Json> told = client.Take("window/logMessage");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0]["params"]["message"].get<std::string>().find("huge.txt is not read: it holds 2048 MiB"), std::string::npos)
      << told[0];

  // The query's letters in order, letter case aside.
  names.clear();
  for (const auto& [name, location] : symbols("sr")) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"START"});
  // A file gone since the last walk is passed over; nothing is told again.
  fs::remove(work() / "sub" / "far.TXT");
  found = symbols("");
  EXPECT_EQ(found.count("FAR"), 0u);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_TRUE(client.Take("window/logMessage").empty());
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

TEST_F(LanguageServerTest, ExitWithoutShutdownFails) {
  Client client(home());
  client.Initialize();
  client.Notify("exit", nullptr);
  EXPECT_EQ(client.Wait().exit_code, 1);
}

// On save the route checker's findings join the compiler's, as kabcheck --json has them; an
// ending's hover shows its shortest route.
TEST_F(LanguageServerTest, RouteFindingsOnSaveAreKabchecksFindings) {
  using Lines = std::vector<std::string>;
  struct Novel {
    const char* name;
    Lines lines;
  };
  const std::vector<Novel> novels = {
      {"a flag set on one path opens an ending; one set nowhere reachable keeps another shut",
       {"TITLE=flags", "#START", "!NOT001", "START。", "?000", "鍵を拾う", "KEY", "?000", "通り過ぎる", "DOOR", "?END",
        "#KEY", "!001", "KEY。", "?END", "DOOR",
        "#DOOR", "DOOR。", "?001", "開ける", "OPEN", "?002", "こじ開ける", "FORCED", "?000", "帰る", "HOME", "?END",
        "#OPEN", "OPEN。", "/", "#FORCED", "FORCED。", "/", "#HOME", "HOME。", "/",
        "#SECRET", "!002", "SECRET。", "?END", "DOOR"}},
      {"a loop with no way out", {"TITLE=trap", "#START", "START。", "?000", "森へ", "WOODS", "?000", "帰る", "FIN", "?END",
                                  "#WOODS", "WOODS。", "?END", "DEEP", "#DEEP", "DEEP。", "?000", "戻る", "WOODS", "?END",
                                  "#FIN", "FIN。", "/"}},
      {"choices and jumps that name no block",
       {"TITLE=missing", "#START", "START。", "?000", "無へ", "NOWHERE", "?000", "飛ぶ", "JUMP", "?000", "終わる", "FIN",
        "?END", "#JUMP", "@NOWAIT", "?END", "GONE", "#FIN", "FIN。", "/"}},
  };
  Client client(home());
  client.Initialize();
  int n = 0;
  for (const Novel& novel : novels) {
    SCOPED_TRACE(novel.name);
    const Lines& lines = novel.lines;
    const kabtest::fs::path path = work() / ("routes" + std::to_string(++n) + ".txt");
    kabtest::WriteFile(path, kabtest::SjisLines(lines));
    kabtest::RunResult checked = kabtest::Run(kabtest::Program("kabcheck"), {"--json", path.string()});
    const Json report = Json::parse(checked.out);

    const std::string uri = "file://" + path.string();
    client.Open(uri, Utf8(kabtest::SjisLines(lines)));
    ASSERT_FALSE(client.Diagnostics(uri).is_null());
    client.Notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    const Json diagnostics = client.Diagnostics(uri);
    ASSERT_FALSE(diagnostics.is_null());

    auto line_of = [&](const Json& block) {
      for (size_t k = 0; k < lines.size(); ++k)
        if (block.is_string() && lines[k] == "#" + block.get<std::string>()) return std::to_string(k);
      return std::string("none");
    };
    auto presses = [](const Json& list) {
      std::string text;
      for (const Json& press : list) text += (text.empty() ? "" : ", ") + press.get<std::string>();
      return text.empty() ? std::string("none") : text;
    };
    std::vector<std::string> found, expected;
    for (const Json& d : diagnostics) {
      if (d["source"] != "kabcheck") continue;
      std::string entry = d["code"].get<std::string>() + " " + std::to_string(d["range"]["start"]["line"].get<int>());
      const std::string message = d["message"];
      if (const size_t at = message.find("presses: "); at != std::string::npos)
        entry += " " + message.substr(at + 9, message.size() - at - 10);
      found.push_back(entry);
    }
    for (const Json& e : report["endings"])
      if (e["status"] == "unreachable") expected.push_back("unreachable-ending " + line_of(e["block"]));
    for (const Json& b : report["unreachable_blocks"]) expected.push_back("unreachable-block " + line_of(b));
    for (const Json& o : report["never_offered"]) expected.push_back("never-offered " + line_of(o["block"]));
    for (const Json& d : report["dead_ends"])
      expected.push_back(d["kind"].get<std::string>() + " " + line_of(d["block"]) + " " + presses(d["presses"]));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(expected.empty());

    // Each reachable ending's hover: its shortest route, press by press, as kabcheck gives it.
    for (const Json& e : report["endings"]) {
      if (e["status"] != "reachable") continue;
      std::string route;
      for (const Json& press : e["presses"]) route += "\n    " + press.get<std::string>();
      const std::string line = line_of(e["block"]);
      ASSERT_NE(line, "none");
      Json hover = client.Request("textDocument/hover", At(uri, std::stoi(line), 1))["result"];
      EXPECT_NE(hover["contents"]["value"].get<std::string>().find("ending: the shortest route" ), std::string::npos);
      EXPECT_NE(hover["contents"]["value"].get<std::string>().find(route), std::string::npos) << hover;
    }
  }
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

// The guide's Neovim setup, in Neovim's own client, headless: the misspelled jump is underlined,
// a definition is jumped to, a rename changes the block and its targets, and the fix of the
// misspelling clears the diagnostics.
TEST_F(LanguageServerTest, TheGuidesNeovimSetupChecksJumpsAndRenames) {
  const std::optional<kabtest::fs::path> nvim = kabtest::FindOnPath("nvim");
  if (!nvim) GTEST_SKIP() << "nvim is not installed (scripts/install-deps.sh --tests)";
  const std::string guide = kabtest::ReadFile(kabtest::SourceDir() / "docs/authoring.md");
  const size_t setup = guide.find("```lua\n", guide.find("**Neovim**"));
  ASSERT_NE(setup, std::string::npos);
  const size_t end = guide.find("```\n", setup + 7);
  kabtest::WriteFile(work() / "init.lua", guide.substr(setup + 7, end - setup - 7));
  kabtest::WriteFile(work() / "novel.txt", "#DOOR\nt\n?000\ngo\ndoor\n?000\nback\nDOOR\n?END\n");
  kabtest::WriteFile(work() / "test.lua", R"(
local out = {}
local function wait_for(what, test)
  if not vim.wait(20000, test, 20) then table.insert(out, 'timed out waiting for ' .. what) end
end
vim.cmd('edit novel.txt')
wait_for('the diagnostics', function() return #vim.diagnostic.get(0) > 0 end)
for _, d in ipairs(vim.diagnostic.get(0)) do
  table.insert(out, 'diagnostic ' .. d.lnum .. ':' .. d.col .. '-' .. d.end_col .. ' ' .. d.message)
end
vim.api.nvim_win_set_cursor(0, {8, 1})
vim.lsp.buf.definition()
wait_for('the definition', function() return vim.api.nvim_win_get_cursor(0)[1] == 1 end)
local cursor = vim.api.nvim_win_get_cursor(0)
table.insert(out, 'definition ' .. cursor[1] .. ':' .. cursor[2])
vim.lsp.buf.rename('HALL')
wait_for('the rename', function() return vim.fn.getline(1) == '#HALL' end)
table.insert(out, 'renamed ' .. table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, false), '|'))
vim.api.nvim_buf_set_lines(0, 4, 5, false, {'HALL'})
wait_for('no diagnostics', function() return #vim.diagnostic.get(0) == 0 end)
table.insert(out, 'after the fix ' .. #vim.diagnostic.get(0))
vim.fn.writefile(out, 'result.txt')
vim.cmd('qall!')
)");
  kabtest::RunOptions options = Client::Options(home());
  options.cwd = work();
  options.env["XDG_CONFIG_HOME"] = (home() / "config").string();
  options.env["XDG_DATA_HOME"] = (home() / "data").string();
  options.env["PATH"] = kabtest::Program("kab-language-server").parent_path().string() + ":" + std::getenv("PATH");
  options.timeout = 60s;
  kabtest::RunResult r =
      kabtest::Run(*nvim, {"--headless", "-i", "NONE", "-n", "-u", "init.lua", "-c", "luafile test.lua"}, options);
  EXPECT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(kabtest::ReadFile(work() / "result.txt"),
            "diagnostic 4:0-4 存在しないブロック名をジャンプ先に指定しています。\n"
            "definition 1:1\n"
            "renamed #HALL|t|?000|go|door|?000|back|HALL|?END\n"
            "after the fix 0\n")
      << r.out << r.err;
}

// The guide's Vim setup, with Debian's ALE, in Vim's silent Ex mode (its jobs and timers run while
// the script sleeps): the misspelled jump is in the location list, a definition is jumped to, a
// rename changes the block and its targets, and the fix clears the list. ALE tells the server of
// saves too, so the novel has an ending: it has no route findings to show.
TEST_F(LanguageServerTest, TheGuidesVimSetupChecksJumpsAndRenames) {
  const std::optional<kabtest::fs::path> vim = kabtest::FindOnPath("vim");
  if (!vim) GTEST_SKIP() << "vim is not installed (scripts/install-deps.sh --tests)";
  if (!kabtest::fs::exists("/usr/share/vim/vimfiles/pack/dist-bundle/opt/ale"))
    GTEST_SKIP() << "ALE is not installed: vim-ale (scripts/install-deps.sh --tests)";
  const std::string guide = kabtest::ReadFile(kabtest::SourceDir() / "docs/authoring.md");
  const size_t setup = guide.find("```vim\n", guide.find("**Vim** (8.2"));
  ASSERT_NE(setup, std::string::npos);
  const size_t end = guide.find("```\n", setup + 7);
  kabtest::WriteFile(work() / "vimrc", guide.substr(setup + 7, end - setup - 7));
  kabtest::WriteFile(work() / "novel.txt", "#DOOR\nt\n?000\ngo\ndoor\n?000\nout\nDOOR\n?000\nend\nEND\n?END\n#END\nbye\n/\n");
  kabtest::WriteFile(work() / "test.vim", R"(
let s:out = []
function! s:WaitFor(what, test) abort
  let l:tries = 0
  while !eval(a:test) && l:tries < 1000
    sleep 20m
    let l:tries += 1
  endwhile
  if !eval(a:test) | call add(s:out, 'timed out waiting for ' . a:what) | endif
endfunction
edit novel.txt
call s:WaitFor('the diagnostics', 'len(ale#engine#GetLoclist(bufnr(""))) > 0')
for s:d in ale#engine#GetLoclist(bufnr(''))
  call add(s:out, 'diagnostic ' . s:d.lnum . ':' . s:d.col . ' ' . s:d.text)
endfor
call cursor(8, 2)
normal gd
call s:WaitFor('the definition', 'line(".") == 1')
call add(s:out, 'definition ' . line('.') . ':' . col('.'))
" The new name as if typed at ALE's question.
runtime autoload/ale/util.vim
function! ale#util#Input(message, value, ...) abort
  return 'HALL'
endfunction
execute "normal \<F2>"
call s:WaitFor('the rename', 'getline(1) ==# "#HALL"')
call add(s:out, 'renamed ' . join(getline(1, '$'), '|'))
call setline(5, 'HALL')
ALELint
call s:WaitFor('no diagnostics', 'len(ale#engine#GetLoclist(bufnr(""))) == 0')
call add(s:out, 'after the fix ' . string(ale#engine#GetLoclist(bufnr(''))))
call writefile(s:out, 'result.txt')
qall!
)");
  kabtest::RunOptions options = Client::Options(home());
  options.cwd = work();
  options.env["PATH"] = kabtest::Program("kab-language-server").parent_path().string() + ":" + std::getenv("PATH");
  options.timeout = 90s;
  kabtest::RunResult r = kabtest::Run(*vim, {"-N", "-u", "vimrc", "-i", "NONE", "-n", "-es", "-c", "source test.vim"}, options);
  EXPECT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(kabtest::ReadFile(work() / "result.txt"),
            "diagnostic 5:1 存在しないブロック名をジャンプ先に指定しています。\n"
            "definition 1:2\n"
            "renamed #HALL|t|?000|go|door|?000|out|HALL|?000|end|END|?END|#END|bye|/\n"
            "after the fix []\n")
      << r.out << r.err;
}

// The guide's Emacs setup, with Debian's eglot, in batch Emacs: the same steps as in Vim. Batch
// Emacs runs no idle timers, so the test starts Flymake and sends eglot's pending change itself,
// which an editing Emacs does when idle.
TEST_F(LanguageServerTest, TheGuidesEmacsSetupChecksJumpsAndRenames) {
  const std::optional<kabtest::fs::path> emacs = kabtest::FindOnPath("emacs");
  if (!emacs) GTEST_SKIP() << "emacs is not installed: emacs-nox (scripts/install-deps.sh --tests)";
  const std::string guide = kabtest::ReadFile(kabtest::SourceDir() / "docs/authoring.md");
  const size_t setup = guide.find("```elisp\n", guide.find("**Emacs** with eglot"));
  ASSERT_NE(setup, std::string::npos);
  const size_t end = guide.find("```\n", setup + 9);
  kabtest::WriteFile(work() / "init.el", guide.substr(setup + 9, end - setup - 9));
  kabtest::WriteFile(work() / "novel.txt", "#DOOR\nt\n?000\ngo\ndoor\n?000\nout\nDOOR\n?000\nend\nEND\n?END\n#END\nbye\n/\n");
  kabtest::WriteFile(work() / "test.el", R"(
;; What an interactive Emacs does before it reads init.el.
(package-initialize)
(load (expand-file-name "init.el"))
(defvar kab-out nil)
(defun kab-wait-for (what test)
  (let ((n 0))
    (while (and (not (funcall test)) (< n 1000))
      (accept-process-output nil 0.02)
      (setq n (1+ n)))
    (unless (funcall test) (push (format "timed out waiting for %s" what) kab-out))))
(find-file "novel.txt")
(call-interactively #'eglot)
(kab-wait-for "the server" (lambda () (eglot-current-server)))
(flymake-start)
(kab-wait-for "the diagnostics" (lambda () (flymake-diagnostics)))
(dolist (d (flymake-diagnostics))
  (push (format "diagnostic %d:%d %s" (line-number-at-pos (flymake-diagnostic-beg d))
                (save-excursion (goto-char (flymake-diagnostic-beg d)) (current-column))
                (flymake-diagnostic-text d))
        kab-out))
(goto-char (point-min))
(forward-line 7)
(forward-char 1)
(setq xref-prompt-for-identifier nil)
(call-interactively #'xref-find-definitions)
(kab-wait-for "the definition" (lambda () (= (line-number-at-pos) 1)))
(push (format "definition %d:%d" (line-number-at-pos) (current-column)) kab-out)
(eglot-rename "HALL")
(kab-wait-for "the rename" (lambda () (save-excursion (goto-char (point-min)) (looking-at "#HALL$"))))
(push (format "renamed %s" (string-join (split-string (buffer-string) "\n" t) "|")) kab-out)
(goto-char (point-min))
(forward-line 4)
(delete-region (line-beginning-position) (line-end-position))
(insert "HALL")
(eglot--signal-textDocument/didChange)
(flymake-start)
(kab-wait-for "no diagnostics" (lambda () (null (flymake-diagnostics))))
(push (format "after the fix %d" (length (flymake-diagnostics))) kab-out)
(with-temp-file "result.txt" (insert (string-join (nreverse kab-out) "\n") "\n"))
(kill-emacs 0)
)");
  kabtest::RunOptions options = Client::Options(home());
  options.cwd = work();
  options.env["PATH"] = kabtest::Program("kab-language-server").parent_path().string() + ":" + std::getenv("PATH");
  options.timeout = 90s;
  kabtest::RunResult r = kabtest::Run(*emacs, {"--batch", "-l", "test.el"}, options);
  EXPECT_FALSE(r.timed_out) << r.out << r.err;
  if (r.err.find("Cannot open load file") != std::string::npos && r.err.find("eglot") != std::string::npos)
    GTEST_SKIP() << "eglot is not installed: elpa-eglot (scripts/install-deps.sh --tests)";
  EXPECT_EQ(kabtest::ReadFile(work() / "result.txt"),
            "diagnostic 5:0 KABMAKER [unknown-target]: 存在しないブロック名をジャンプ先に指定しています。\n"
            "definition 1:1\n"
            "renamed #HALL|t|?000|go|door|?000|out|HALL|?000|end|END|?END|#END|bye|/\n"
            "after the fix 0\n")
      << r.out << r.err;
}

// A long route search runs beside the editor's requests, which are answered first; one that
// stops at its bound says so, once.
TEST_F(LanguageServerTest, ARouteSearchAtItsBoundLetsRequestsThrough) {
  // 24 flags, each set or not on the way to the end, each read by a condition: 2^24 states.
  std::string source = "#START\nSTART\n?END\nB1\n";
  char line[128];
  for (int i = 1; i <= 24; ++i) {
    std::snprintf(line, sizeof line, "#B%d\nB\n?NOT%03d\nset\nS%d\n?000\nskip\nB%d\n?END\n#S%d\n!%03d\nS\n?END\nB%d\n",
                  i, i, i, i + 1, i, i, i + 1);
    source += line;
  }
  source += "#B25\nEND\n/\n";
  Client client(home());
  client.Initialize({{"maxStates", 300000}});
  const std::string uri = Uri("wide.txt");
  client.Open(uri, source);
  ASSERT_EQ(client.Diagnostics(uri), Json::array());
  client.Notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
  Json definition = client.Request("textDocument/definition", At(uri, 3, 0));
  EXPECT_EQ(definition["result"]["range"]["start"]["line"], 4) << definition;
  EXPECT_FALSE(client.HasDiagnostics(uri)) << "the definition waited for the search";
  const Json diagnostics = client.Diagnostics(uri);
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics;
  EXPECT_EQ(diagnostics[0]["code"], "search-bound");
  EXPECT_EQ(diagnostics[0]["severity"], 4);
  EXPECT_NE(diagnostics[0]["message"].get<std::string>().find("state bound"), std::string::npos);
  EXPECT_EQ(client.Shutdown().exit_code, 0);
}

}  // namespace
