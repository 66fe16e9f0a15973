#include "language_server/analysis.h"

#include <charconv>

#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/novel_map.h"
#include "checker/relevance.h"
#include "compiler/source_reader.h"
#include "checker/report.h"
#include "compiler/diagnostics.h"
#include "compiler/driver.h"
#include "compiler/messages.h"
#include "console/console.h"
#include "engine/story.h"
#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "language_server/incremental_source.h"
#include "language_server/text.h"

namespace kab::lsp {

int Analysis::FindBlock(BytesView sjis_name) const {
  auto it = block_numbers.find(Bytes(sjis_name));
  return it == block_numbers.end() ? -1 : it->second;
}

namespace {

// The code of a compiler message: the main pass's messages by their number, which the classic
// report's readers know them by; the others by what they are about.
std::string CodeOf(const std::string& text) {
  static const std::vector<std::string> numbered = [] {
    std::vector<std::string> texts;
    for (int m = 0; m <= int(Msg::kSourceTooLarge); ++m) texts.push_back(Cp932ToUtf8(Text(Msg(m))));
    return texts;
  }();
  for (size_t k = 0; k < numbered.size(); ++k)
    if (text == numbered[k]) return std::to_string(k + 1);
  static const std::string unknown = Cp932ToUtf8(Text(Msg::kUnknownTarget));
  static const std::string unused_prefix = Cp932ToUtf8(Text(Msg::kUnusedBlockPrefix));
  static const std::string unused_suffix = Cp932ToUtf8(Text(Msg::kUnusedBlockSuffix));
  if (text == unknown) return "unknown-target";
  if (text.size() > unused_prefix.size() + unused_suffix.size() && text.starts_with(unused_prefix) &&
      text.ends_with(unused_suffix))
    return "unused-block";
  if (text.starts_with("line of ")) return "line-cut";
  if (text.ends_with("the reader will play or show nothing")) return "missing-media";
  return {};
}

struct GnuLine {
  int line = 0;  // 1-based, 0 for the file as a whole
  std::string kind;
  std::string text;
};

// "PATH:LINE: KIND: TEXT" or "PATH: KIND: TEXT", as the compiler's diagnostics write them.
std::optional<GnuLine> ParseGnuLine(std::string_view line, std::string_view path) {
  if (!line.starts_with(path)) return std::nullopt;
  line.remove_prefix(path.size());
  GnuLine parsed;
  // ":LINE" unless the message is about the file as a whole.
  if (line.size() > 1 && line[0] == ':' && line[1] >= '0' && line[1] <= '9') {
    line.remove_prefix(1);
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), parsed.line);
    if (error != std::errc()) return std::nullopt;
    line.remove_prefix(size_t(end - line.data()));
  }
  if (!line.starts_with(": ")) return std::nullopt;
  line.remove_prefix(2);
  const size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  parsed.kind = std::string(line.substr(0, colon));
  parsed.text = std::string(line.substr(colon + 2));
  return parsed;
}

// Most names and lines are ASCII, which needs no conversion.
std::string ToUtf8(BytesView sjis) {
  for (const char c : sjis)
    if (static_cast<unsigned char>(c) >= 0x80) return Cp932ToUtf8(sjis);
  return std::string(sjis);
}

Range WholeLine(const TextLines& lines, int line) {
  return {line, 0, int(Utf16Length(lines.Line(size_t(line))))};
}

}  // namespace

Analysis Analyse(const std::string& text, const std::string& path, IncrementalSource* converted) {
  Analysis analysis;
  analysis.path = path;
  Console console(-1, ConsoleEncoding::kSjis);
  CompiledInMemory compiled;
  {
    Diagnostics diagnostics(console, DiagnosticsFormat::kGnu, path);
    // An editor sends UTF-8, a Shift-JIS file as well, converted: the compiler's own choice reads
    // both as the file itself would be read.
    const std::optional<BytesView> sjis = converted ? converted->Convert(text) : std::nullopt;
    if (sjis)
      compiled = CompileInMemory(*sjis, path, SourceEncoding::kSjis, console, diagnostics);
    else
      compiled = CompileInMemory(text, path, SourceEncoding::kAuto, console, diagnostics);
    diagnostics.Flush();
  }
  const TextLines lines(text);
  analysis.compiled = compiled.compiled;
  analysis.sjis_text = std::move(compiled.text);
  for (size_t k = 0; k < kVariableCount; ++k)
    analysis.variables.emplace_back(ToUtf8(compiled.variables.prompts[k]), ToUtf8(compiled.variables.values[k]));

  for (size_t k = 1; k < compiled.block_names.size() && k < compiled.block_lines.size(); ++k) {
    Block block;
    block.sjis_name = compiled.block_names[k];
    block.name = ToUtf8(block.sjis_name);
    const int line = compiled.block_lines[k] - 1;
    const std::string_view written = lines.Line(size_t(line));
    block.name_range = {line, 1, int(Utf16Length(written))};
    // A name taken twice stops the compile at the second: the first is the block.
    analysis.block_numbers.emplace(block.sjis_name, int(analysis.blocks.size()));
    analysis.blocks.push_back(std::move(block));
  }
  for (const CompiledInMemory::Jump& jump : compiled.jumps) {
    // A conditional jump "?units,target" names its target after the comma; every other target
    // line is the name alone.
    const BytesView line = jump.line;
    size_t at = 0;
    if (!line.empty() && line[0] == '?') {
      const size_t comma = line.find(',');
      at = comma == BytesView::npos ? line.size() : comma + 1;
    }
    Reference reference;
    reference.sjis_name = Bytes(line.substr(at));
    reference.name = ToUtf8(reference.sjis_name);
    const int start = int(Utf16Length(ToUtf8(line.substr(0, at))));
    reference.range = {jump.line_number - 1, start, start + int(Utf16Length(reference.name))};
    reference.holder = jump.block - 1;
    analysis.references.push_back(std::move(reference));
  }

  // The errors and warnings, each with the notes after it.
  std::string_view errors = console.captured_errors();
  while (!errors.empty()) {
    const size_t eol = errors.find('\n');
    const std::string_view line = errors.substr(0, eol);
    errors = eol == std::string_view::npos ? std::string_view() : errors.substr(eol + 1);
    std::optional<GnuLine> parsed = ParseGnuLine(line, path);
    if (!parsed) continue;
    const int at = std::max(0, parsed->line - 1);
    if (parsed->kind == "note") {
      if (analysis.findings.empty()) continue;
      Finding& finding = analysis.findings.back();
      finding.notes.push_back({at, parsed->text});
      constexpr std::string_view kMeant = "did you mean '";
      if (parsed->text.starts_with(kMeant)) {
        const size_t close = parsed->text.find("'?", kMeant.size());
        if (close != std::string::npos)
          finding.did_you_mean = parsed->text.substr(kMeant.size(), close - kMeant.size());
      }
      continue;
    }
    Finding finding;
    finding.severity = parsed->kind == "error" ? Finding::Severity::kError : Finding::Severity::kWarning;
    finding.text = parsed->text;
    finding.code = CodeOf(finding.text);
    finding.range = parsed->line > 0 ? WholeLine(lines, at) : Range{};
    // A jump that names no block: its name, not the line.
    if (finding.code == "unknown-target")
      for (const Reference& reference : analysis.references)
        if (reference.range.line == at) finding.range = reference.range;
    analysis.findings.push_back(std::move(finding));
  }

  if (compiled.compiled) {
    analysis.kab = std::move(compiled.kab);
    analysis.kaj = std::move(compiled.kaj);
    // The first text line of each block, as the route checker's map reads it from the novel.
    try {
      engine::Story story;
      story.index = ParseBlockIndex(analysis.kaj, kReaderIndexCapacity);
      engine::AttachRecords(story, analysis.kab);
      const checker::NovelMap map = checker::MapNovel(story);
      for (const checker::MappedBlock& mapped : map.blocks) {
        const int k = analysis.FindBlock(mapped.name);
        if (k >= 0) analysis.blocks[size_t(k)].first_line = ToUtf8(mapped.first_line);
      }
    } catch (const FormatError&) {
    }
  }
  return analysis;
}

VariableUses FindVariableUses(const Analysis& analysis) {
  static_assert(VariableUses::kFirstCounter == checker::kFirstCounterVariable);
  VariableUses uses;
  // Every operation and condition line, read by the compiler's own line reader, as the compiler
  // writes their records: in upper case.
  SourceLines source(FileBytes::Copy(analysis.sjis_text));
  BytesView written;
  for (int k = 0; source.Next(written); ++k) {
    if (written.empty() || (written[0] != '!' && written[0] != '?')) continue;
    checker::RecordUse use = checker::UseOf(UpperCase(written));
    if (use.reads.empty() && use.changes.empty()) continue;
    const int index = int(uses.lines.size());
    for (const int v : use.changes) uses.by_variable[v].first.push_back(index);
    for (const int v : use.reads) uses.by_variable[v].second.push_back(index);
    uses.lines.push_back({k, Cp932ToUtf8(written), std::move(use.reads), std::move(use.changes)});
  }
  return uses;
}

namespace {

std::string VariableName(int v) {
  char name[32];
  if (v >= VariableUses::kFirstCounter)
    std::snprintf(name, sizeof name, "counter %c", char('A' + v - VariableUses::kFirstCounter));
  else
    std::snprintf(name, sizeof name, "flag %03d", v);
  return name;
}

}  // namespace

std::string VariableUses::Describe(int v) const {
  constexpr size_t kMostLines = 40;
  std::string text = VariableName(v);
  const auto it = by_variable.find(v);
  for (const bool changed : {true, false}) {
    text += changed ? "\nchanged at:" : "\ntested at:";
    const std::vector<int> none;
    const std::vector<int>& list = it == by_variable.end() ? none : changed ? it->second.first : it->second.second;
    for (size_t k = 0; k < list.size() && k < kMostLines; ++k)
      text += "\n    line " + std::to_string(lines[size_t(list[k])].line + 1) + ": " + lines[size_t(list[k])].text;
    if (list.empty()) text += " no line";
    if (list.size() > kMostLines) text += "\n    and " + std::to_string(list.size() - kMostLines) + " more";
  }
  return text;
}

std::string VariableUses::Summary(int v) const {
  constexpr size_t kMostLines = 4;
  const auto it = by_variable.find(v);
  if (it == by_variable.end()) return {};
  std::string text;
  for (const bool changed : {true, false}) {
    const std::vector<int>& list = changed ? it->second.first : it->second.second;
    text += changed ? "changed at " : "; tested at ";
    if (list.empty()) text += "no line";
    if (list.size() > 1) text += "lines ";
    else if (list.size() == 1) text += "line ";
    for (size_t k = 0; k < list.size() && k < kMostLines; ++k)
      text += (k == 0 ? "" : ", ") + std::to_string(lines[size_t(list[k])].line + 1);
    if (list.size() > kMostLines) text += ", …";
  }
  return text;
}

std::string VariableHover(const VariableUses& uses, int line) {
  const auto here = std::find_if(uses.lines.begin(), uses.lines.end(), [&](const VariableUses::Line& l) { return l.line == line; });
  if (here == uses.lines.end()) return {};
  std::vector<int> variables = here->reads;
  variables.insert(variables.end(), here->changes.begin(), here->changes.end());
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  std::string text;
  for (const int v : variables) text += (text.empty() ? "" : "\n\n") + uses.Describe(v);
  return text;
}

std::optional<int> CutLineEnd(const Analysis& analysis, int line) {
  SourceLines source(FileBytes::Copy(analysis.sjis_text));
  BytesView written;
  for (int k = 0; source.Next(written); ++k)
    if (k == line) return source.cut_from() == 0 ? std::nullopt : std::optional<int>(int(Utf16Length(ToUtf8(written))));
  return std::nullopt;
}

RouteFindings CheckRoutes(const Analysis& analysis, const RouteLimits& limits) {
  RouteFindings out;
  if (!analysis.compiled) return out;
  engine::Story story;
  checker::NovelMap map;
  try {
    story.index = ParseBlockIndex(analysis.kaj, kReaderIndexCapacity);
    engine::AttachRecords(story, analysis.kab);
    const fs::path directory = fs::path(analysis.path).parent_path();
    story.path_marker_text = directory.empty() ? Bytes() : directory.string() + "/";
    map = checker::MapNovel(story);
  } catch (const FormatError&) {
    return out;
  }
  checker::SearchLimits search;
  search.max_states = limits.max_states;
  search.max_seconds = limits.max_seconds;
  const checker::Exploration exploration = checker::Explore(story, map, search);
  const checker::Findings findings = checker::Analyse(exploration, map);
  // The findings as kabcheck --json gives them: the one form both are held to.
  const nlohmann::json report =
      nlohmann::json::parse(checker::FormatJson({story, map, exploration, findings, nullptr}), nullptr, false);
  if (report.is_discarded()) return out;

  auto at_block = [&](const nlohmann::json& name) -> Range {
    if (!name.is_string()) return {};
    std::optional<Bytes> sjis = Utf8ToCp932(name.get<std::string>());
    const int k = sjis ? analysis.FindBlock(*sjis) : -1;
    return k < 0 ? Range{} : analysis.blocks[size_t(k)].name_range;
  };
  auto route_text = [](const nlohmann::json& presses) {
    std::string text;
    for (const auto& press : presses) text += (text.empty() ? "" : ", ") + press.get<std::string>();
    return text.empty() ? std::string("none") : text;
  };
  auto add = [&](Finding::Severity severity, Range range, std::string code, std::string text) {
    Finding finding;
    finding.severity = severity;
    finding.range = range;
    finding.code = std::move(code);
    finding.text = std::move(text);
    finding.source = "kabcheck";
    out.findings.push_back(std::move(finding));
  };

  for (const auto& ending : report["endings"]) {
    const std::string status = ending["status"];
    if (status == "reachable") {
      std::vector<std::string> presses;
      for (const auto& press : ending["presses"]) presses.push_back(press);
      out.routes[ending["block"]] = {ending["reading"].get<int>(), presses};
    } else if (status == "unreachable") {
      add(Finding::Severity::kWarning, at_block(ending["block"]), "unreachable-ending", "no reading reaches this ending");
    }
  }
  for (const auto& name : report["unreachable_blocks"])
    add(Finding::Severity::kInformation, at_block(name), "unreachable-block", "no reading enters this block");
  for (const auto& place : report["never_offered"]) {
    std::string text = "choice " + std::to_string(place["choice"].get<int>()) + " ('" +
                       place["caption"].get<std::string>() + "') is never offered";
    if (place["crowded"].get<bool>()) text += ": where its condition holds, six choices come before it";
    add(Finding::Severity::kWarning, at_block(place["block"]), "never-offered", text);
  }
  for (const auto& dead : report["dead_ends"]) {
    const std::string kind = dead["kind"];
    std::string what = kind == "no_way_out"     ? "a loop with no way out"
                       : kind == "nowait_cycle" ? "a loop of pages that never wait"
                       : kind == "nowait_bound" ? "a dead end: the pages that never wait run past the reader's bound"
                       : kind == "jump_error"   ? "a dead end: the jump names no block"
                       : kind == "address_error" ? "a dead end: a choice names no block"
                       : kind == "record_budget" ? "a dead end: the page never ends"
                                                 : "a dead end: the page cannot be read";
    add(Finding::Severity::kWarning, at_block(dead["block"]), kind,
        what + " (reading " + std::to_string(dead["reading"].get<int>()) + ", presses: " +
            route_text(dead["presses"]) + ")");
  }
  if (!report["complete"].get<bool>()) {
    const std::string stop = report["stop"];
    add(Finding::Severity::kHint, Range{}, "search-bound",
        "the route search stopped at its " + std::string(stop == "time" ? "time" : "state") +
            " bound: endings it did not reach are unknown, and nothing that needs every state was looked for");
  }
  return out;
}

}  // namespace kab::lsp
