// analysis: what the server knows of one source, all of it from the compiler and the route
// checker: the compiler's errors and warnings (its GNU lines, taken apart), the blocks and the
// jump and choice targets the main pass accepted, and, on request, the route checker's findings.
// Positions are the protocol's: 0-based lines, UTF-16 characters of the editor's text.
// Trap: the compiler stops at its first error, so after one the blocks and targets are those
// before it.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/bytes.h"

namespace kab::lsp {

struct Range {
  int line = 0;
  int start = 0;
  int end = 0;
};

struct Note {
  int line = 0;  // 0-based
  std::string text;
};

struct Finding {
  enum class Severity { kError = 1, kWarning = 2, kInformation = 3, kHint = 4 };
  Severity severity = Severity::kError;
  Range range;
  std::string text;
  std::string code;  // the message's number, or a name for the route checker's findings
  std::string source = "KABMAKER";
  std::vector<Note> notes;
  std::optional<std::string> did_you_mean;  // the block the note proposes
};

struct Block {
  std::string name;  // UTF-8
  Bytes sjis_name;
  Range name_range;  // of the name after "#"
  std::string first_line;
};

struct Reference {
  Range range;      // of the target's name
  std::string name; // UTF-8, as written
  Bytes sjis_name;
  int holder = -1;  // the block (0-based) whose line names it
};

struct Analysis {
  std::vector<Finding> findings;
  std::vector<Block> blocks;
  std::vector<Reference> references;
  bool compiled = false;
  Bytes kab, kaj;
  Bytes sjis_text;  // the source as the compiler read it
  // The string variables %1 to %9: the question the reader asks and the default, "????" when the
  // header set none.
  std::vector<std::pair<std::string, std::string>> variables;
  std::string path;

  // The block with this name, -1 for none.
  int FindBlock(BytesView sjis_name) const;
  std::unordered_map<Bytes, int> block_numbers;  // by name, for FindBlock
};

class IncrementalSource;
// text: the editor's text (UTF-8); path: the file it names, as the compiler's reports name it;
// converted: the document's last conversion, used and brought up to date (null: none).
Analysis Analyse(const std::string& text, const std::string& path, IncrementalSource* converted = nullptr);

// Every operation and condition line of the source and the flags and counters each changes and
// tests, read as the route checker reads their records. Variables are numbered as it numbers them:
// flags 1 to 999, counters kFirstCounter + 0 to 25 (A to Z).
struct VariableUses {
  static constexpr int kFirstCounter = 1000;
  struct Line {
    int line = 0;  // 0-based
    std::string text;
    std::vector<int> reads, changes;  // sorted
  };
  std::vector<Line> lines;
  std::map<int, std::pair<std::vector<int>, std::vector<int>>> by_variable;  // -> indexes into lines: changed, tested

  // "flag 003" or "counter K", then every line that changes it and every line that tests it.
  std::string Describe(int variable) const;
  // "changed at lines 2, 9; tested at 12", the first few of each.
  std::string Summary(int variable) const;
};
VariableUses FindVariableUses(const Analysis& analysis);

// For an operation or a condition line (0-based): each flag and counter it changes or tests, with
// every line that changes or tests it; empty for any other line.
std::string VariableHover(const VariableUses& uses, int line);

// For a line the compiler cut to fit a record (0-based): the UTF-16 character where its last whole
// character ends, as the compiler's own reader cuts it; nullopt for a line it did not cut.
std::optional<int> CutLineEnd(const Analysis& analysis, int line);

struct RouteLimits {
  uint64_t max_states = 2'000'000;
  double max_seconds = 60;
};

struct RouteFindings {
  std::vector<Finding> findings;
  // By ending block name (UTF-8): the reading and the presses of its shortest route.
  std::map<std::string, std::pair<int, std::vector<std::string>>> routes;
};
// The route checker's findings of a source that compiled, as kabcheck --json gives them.
RouteFindings CheckRoutes(const Analysis& analysis, const RouteLimits& limits);

}  // namespace kab::lsp
