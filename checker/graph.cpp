/*
 * Writes the novel as a DOT graph: a node for each block, an edge for each jump target, and
 * colours for what the search met. The shape comes from the map alone, so blocks the search never
 * entered are drawn too, in grey. Nodes go out first, then edges; drawing the edges collects the
 * target names that no block bears, and these become nodes of their own at the end.
 */
#include "checker/graph.h"

#include <map>
#include <set>

#include "formats/cp932.h"

namespace kab::checker {

namespace {

// Counted in the novel's own bytes, before the conversion to UTF-8 and without the dots added
// after a cut.
constexpr size_t kFirstLineBytes = 30;

// A DOT string: the novel's bytes as UTF-8, quotes and backslashes escaped.
std::string Quoted(BytesView sjis) {
  // Label and Unquoted strip the outer quotes by position, so the result must always begin and end
  // with one.
  std::string out = "\"";
  for (char c : Cp932ToUtf8(sjis)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

// The first bytes of a line, never cutting a double-byte character in two.
Bytes Shortened(BytesView line) {
  size_t cut = 0;
  while (cut < line.size()) {
    size_t width = IsLeadByte(line[cut]) ? 2 : 1;
    // After 29 single-byte characters a double-byte one would reach 31, so the cut falls at 29;
    // fifteen double-byte ones make exactly 30 and stay.
    if (cut + width > kFirstLineBytes) return Concat({line.substr(0, cut), "..."});
    cut += width;
  }
  return Bytes(line);
}

class DotWriter {
 public:
  // The story, map and exploration are kept by reference and must outlive the writer. A dead end
  // at block -1 enters the set but matches no node.
  DotWriter(const engine::Story& story, const NovelMap& map, const Exploration& e, const Findings& f)
      : story_(story), map_(map), e_(e) {
    for (const EndingFinding& ending : f.endings)
      if (ending.status == EndingStatus::kReachable) reached_ends_.insert(ending.block);
    for (const DeadEnd& dead : f.dead_ends) dead_ends_.insert(dead.block);
  }

  std::string Write() {
    out_ = "digraph novel {\n";
    out_ += "  graph [rankdir=TB, fontname=\"IPAGothic\"];\n";
    out_ += "  node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"IPAGothic\", fontsize=10];\n";
    out_ += "  edge [fontname=\"IPAGothic\", fontsize=9];\n";
    for (size_t b = 0; b < map_.blocks.size(); ++b) Node(int(b));
    for (size_t b = 0; b < map_.blocks.size(); ++b) Edges(int(b));
    // Must follow the edges, since Target fills missing_ while they are written.
    for (const auto& [name, id] : missing_)
      out_ += "  " + id + " [label=" + Quoted(name) + ", shape=octagon, fillcolor=\"#f4c8c8\"];\n";
    out_ += "}\n";
    return out_;
  }

 private:
  bool Entered(int b) const { return b >= 0 && size_t(b) < e_.entered.size() && e_.entered[size_t(b)]; }
  static std::string Id(int b) { return "b" + std::to_string(b); }

  void Node(int b) {
    const MappedBlock& block = map_.blocks[size_t(b)];
    std::string attributes = "label=" + Label(block);
    if (block.ends_story) attributes += ", peripheries=2";
    // The order decides the colour: grey wins over all, and a dead end hides a reached ending in
    // the same block. After a stopped search grey means only that no page read so far entered the
    // block.
    if (!Entered(b)) {
      attributes += ", color=gray60, fontcolor=gray60, fillcolor=gray93";
    } else if (dead_ends_.count(b)) {
      attributes += ", fillcolor=\"#f4c8c8\"";
    } else if (reached_ends_.count(b)) {
      attributes += ", fillcolor=\"#d4ecd4\"";
    }
    out_ += "  " + Id(b) + " [" + attributes + "];\n";
  }

  static std::string Label(const MappedBlock& block) {
    std::string name = Quoted(block.name);
    if (block.first_line.empty()) return name;
    std::string line = Quoted(Shortened(block.first_line));
    // Joins two quoted strings into one by dropping the inner quotes; the backslash and n stay two
    // characters, which DOT reads as a line break.
    return name.substr(0, name.size() - 1) + "\\n" + line.substr(1);
  }

  std::string Target(BytesView name) {
    int b = map_.BlockStartingAt(FindBlock(story_.index, name));
    if (b >= 0) return Id(b);
    // A name met before keeps its first id, so all jumps to it share one node. The ids run
    // missing0, missing1 and so on.
    auto [at, added] = missing_.emplace(Bytes(name), "missing" + std::to_string(missing_.size()));
    return at->second;
  }

  void Edge(int from, const std::string& to, const std::string& style, const std::string& label, bool no_wait) {
    // The first letter tells a block's id from a missing one, and the digits after it are the
    // block number; changing Id or the missing prefix breaks this test. The label must arrive
    // already escaped, as only quotes are put around it.
    const bool grey = !Entered(from) || (to[0] == 'b' && !Entered(std::stoi(to.substr(1))));
    std::string attributes;
    auto add = [&](const std::string& a) { attributes += (attributes.empty() ? "" : ", ") + a; };
    if (!style.empty()) add("style=\"" + style + "\"");
    if (grey) {
      add("color=gray70");
      add("fontcolor=gray60");
    } else if (no_wait) {
      add("color=blue");
    }
    if (!label.empty()) add("label=\"" + label + "\"");
    out_ += "  " + Id(from) + " -> " + to + (attributes.empty() ? "" : " [" + attributes + "]") + ";\n";
  }

  // The targets of a jump section: each conditional one dashed and labelled with its condition.
  void Jumps(int from, const JumpSection& jump, const std::string& label, bool no_wait) {
    for (size_t i = 0; i < jump.targets.size(); ++i) {
      std::string text = label;
      std::string style = no_wait ? "bold" : "";
      // Conditions pair with targets by index, and targets beyond the last condition are
      // unconditional: with three targets and two conditions, the first two are dashed and the
      // third is not.
      if (i < jump.conditions.size()) {
        text += (text.empty() ? "" : " ") + Unquoted(jump.conditions[i]);
        style += style.empty() ? "dashed" : ",dashed";
      }
      Edge(from, Target(jump.targets[i]), style, text, no_wait);
    }
  }

  static std::string Unquoted(BytesView sjis) {
    std::string quoted = Quoted(sjis);
    return quoted.substr(1, quoted.size() - 2);
  }

  void Edges(int b) {
    const MappedBlock& block = map_.blocks[size_t(b)];
    for (const ChoicePlace& place : block.choices) Jumps(b, place.jump, Unquoted(place.caption), false);
    if (block.next) Jumps(b, *block.next, "", block.no_wait);
    // The edge goes to the next block in file order, so the last block gets none.
    if (block.guarded_end && size_t(b) + 1 < map_.blocks.size())
      Edge(b, Id(b + 1), "dotted", "guard fails", false);
  }

  const engine::Story& story_;
  const NovelMap& map_;
  const Exploration& e_;
  std::set<int> reached_ends_, dead_ends_;
  std::map<Bytes, std::string> missing_;
  std::string out_;
};

}  // namespace

std::string FormatDot(const engine::Story& story, const NovelMap& map, const Exploration& exploration,
                      const Findings& findings) {
  return DotWriter(story, map, exploration, findings).Write();
}

}  // namespace kab::checker
