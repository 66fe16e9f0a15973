#include "checker/report.h"

#include <cstdio>
#include <set>

#include "checker/play.h"
#include "formats/cp932.h"
#include "formats/message_table.h"

namespace kab::checker {

namespace {

// Every text of the report, once. Block names, captions and conditions are the novel's bytes.
enum class Msg {
  kHeading,
  kComplete,
  kStoppedAtStates,
  kStoppedAtTime,
  kProvenOnly,
  kEdgesWord,
  kReadingsWord,
  kThreadsWord,
  kMatters,
  kFlagsWord,
  kCountersWord,
  kNothingMatters,
  kEndings,
  kReachableIn,
  kUnreachable,
  kUnknownEnding,
  kUnreachableBlocks,
  kUnusedBlocks,
  kNeverOffered,
  kConditionNeverHolds,
  kCrowdedOut,
  kDeadEnds,
  kJumpError,
  kAddressError,
  kNoWayOut,
  kNoWaitCycle,
  kNoWaitBound,
  kRecordBudget,
  kPageError,
  kNone,
  kUnknownList,
  kNoWayOutUnknown,
  kAllGood,
  kNothingFoundYet,
  kFoundSomething,
  kRandomPlay,
  kRandomEndings,
  kRandomBlocks,
  kMorePresses,
  kCount,
};

constexpr MessageEntry<Msg> kMessages[] = {
    {Msg::kHeading, "kabcheck: "},
    {Msg::kComplete, "search: complete; states "},
    {Msg::kStoppedAtStates, "search: stopped at the bound of states; states "},
    {Msg::kStoppedAtTime, "search: stopped at the bound of time; states "},
    {Msg::kProvenOnly, "  what was found is proven; what was not found is unknown"},
    {Msg::kEdgesWord, ", edges "},
    {Msg::kReadingsWord, ", readings "},
    {Msg::kThreadsWord, ", threads "},
    {Msg::kMatters, "what matters: "},
    {Msg::kFlagsWord, "flags"},
    {Msg::kCountersWord, "counters"},
    {Msg::kNothingMatters, "no flag or counter"},
    {Msg::kEndings, "endings: "},
    {Msg::kReachableIn, "reachable in reading "},
    {Msg::kUnreachable, "unreachable: no state reaches its end record"},
    {Msg::kUnknownEnding, "unknown: not reached before the search stopped"},
    {Msg::kUnreachableBlocks, "unreachable blocks (a jump names them, no reachable state enters): "},
    {Msg::kUnusedBlocks, "unused blocks (no jump names them, no state enters): "},
    {Msg::kNeverOffered, "choices never offered: "},
    {Msg::kConditionNeverHolds, "never holds"},
    {Msg::kCrowdedOut, "holds, but six choices always come first"},
    {Msg::kDeadEnds, "dead ends: "},
    {Msg::kJumpError, "jump error: \"Jump address error.\", a jump names no block"},
    {Msg::kAddressError, "address error: a choice names no block, \"KAB File address error.\""},
    {Msg::kNoWayOut, "no way out: from here no ending can be reached"},
    {Msg::kNoWaitCycle, "no-wait cycle: the chain never reaches a page"},
    {Msg::kNoWaitBound,
     "no-wait bound: the chain repeats no state but runs past the hops the reader follows, \"Jump address error.\""},
    {Msg::kRecordBudget, "record budget: the page reads more records than the reader allows"},
    {Msg::kPageError, "error report: the page stops with the reader's error report"},
    {Msg::kNone, "none"},
    {Msg::kUnknownList, "unknown (the search did not close)"},
    {Msg::kNoWayOutUnknown, "  (states with no way out: unknown, the search did not close)"},
    {Msg::kAllGood, "result: every ending is reachable, nothing else was found"},
    {Msg::kNothingFoundYet, "result: every ending is reachable, nothing else was found before the search stopped"},
    {Msg::kFoundSomething, "result: findings "},
    {Msg::kRandomPlay, "random play: "},
    {Msg::kRandomEndings, "  endings met (routes): "},
    {Msg::kRandomBlocks, "  blocks entered: "},
    {Msg::kMorePresses, " ... (--routes writes them all)"},
};
static_assert(InLabelOrder(kMessages));

BytesView Text(Msg msg) { return ShiftJisText<kMessages>(msg); }

// Limits only the one-line form made by Presses; the JSON object and the script files hold the
// whole route.
constexpr size_t kShownPresses = 40;

std::string Number(uint64_t n) { return std::to_string(n); }

std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  return buffer;
}

// A negative index means no block and shows as "-"; other values are used as an index into
// map.blocks.
BytesView BlockName(const NovelMap& map, int block) {
  return block >= 0 ? BytesView(map.blocks[size_t(block)].name) : BytesView("-");
}

// Fills up to eight bytes, the longest name the compiler accepts, so that the columns after it
// line up: "A1" gets six spaces. A longer text is left whole, not cut.
Bytes Padded(BytesView name) {
  Bytes padded(name);
  if (padded.size() < 8) padded.resize(8, ' ');
  return padded;
}

Msg DeadEndText(DeadEndKind kind) {
  switch (kind) {
    case DeadEndKind::kJumpError: return Msg::kJumpError;
    case DeadEndKind::kAddressError: return Msg::kAddressError;
    case DeadEndKind::kNoWayOut: return Msg::kNoWayOut;
    case DeadEndKind::kNoWaitCycle: return Msg::kNoWaitCycle;
    case DeadEndKind::kNoWaitBound: return Msg::kNoWaitBound;
    case DeadEndKind::kRecordBudget: return Msg::kRecordBudget;
    case DeadEndKind::kPageError: return Msg::kPageError;
  }
  return Msg::kPageError;
}

// The buttons pressed from the first page on; "|" where the slot is opened again after an end.
Bytes Presses(const std::vector<uint8_t>& route) {
  // The number in brackets is the length of the whole route, reopenings included, even when fewer
  // are shown: the route 2, 0, 1 gives "presses (3): 2 | 1".
  Bytes out = "presses (" + Number(route.size()) + "):";
  for (size_t i = 0; i < route.size() && i < kShownPresses; ++i)
    out += route[i] == 0 ? Bytes(" |") : " " + Number(route[i]);
  // A route of exactly 40 is shown whole without this hint; from 41 on the hint follows the first
  // 40.
  if (route.size() > kShownPresses) out += Text(Msg::kMorePresses);
  return out;
}

// Expects indexes of real blocks, since it reads the names directly and not through BlockName. An
// empty list gives an empty text, so FormatReport puts "none" in its place or leaves the line out.
Bytes BlockList(const NovelMap& map, const std::vector<int>& blocks) {
  Bytes out;
  for (int b : blocks) {
    if (!out.empty()) out += ' ';
    out += map.blocks[size_t(b)].name;
  }
  return out;
}

// JSON strings: the novel's bytes as UTF-8, through the project's one conversion.
void JsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// No block is written as null without quotes, so a tool can tell it from a block that is really
// named "none".
void JsonName(std::string& out, const NovelMap& map, int block) {
  if (block < 0) {
    out += "null";
  } else {
    JsonString(out, Cp932ToUtf8(map.blocks[size_t(block)].name));
  }
}

// The brackets are written even for no lines, so the value stays an array.
void JsonLines(std::string& out, const std::vector<Bytes>& lines) {
  out += '[';
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ", ";
    JsonString(out, Cp932ToUtf8(lines[i]));
  }
  out += ']';
}

// These words, like those of StopName, go between quotes in the JSON object without escaping, so
// they must not contain quotes or backslashes.
const char* StatusName(EndingStatus status) {
  switch (status) {
    case EndingStatus::kReachable: return "reachable";
    case EndingStatus::kUnreachable: return "unreachable";
    case EndingStatus::kUnknown: return "unknown";
  }
  return "unknown";
}

const char* StopName(StopReason stop) {
  switch (stop) {
    case StopReason::kNone: return "none";
    case StopReason::kStates: return "states";
    case StopReason::kTime: return "time";
  }
  return "none";
}

// A file name from a block name: UTF-8, with "/" and control bytes replaced.
std::string FileStem(const NovelMap& map, int block) {
  std::string name = block >= 0 ? Cp932ToUtf8(map.blocks[size_t(block)].name) : "none";
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  // Tested after the replacement, so a name "/" is already "_" here. An empty name, "." and ".."
  // cannot name a file and become "_", "_." and "_..". Different blocks can end up with one stem,
  // such as "a/b" and "a_b"; RouteFiles tells them apart by number.
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

}  // namespace

const char* DeadEndName(DeadEndKind kind) {
  switch (kind) {
    case DeadEndKind::kJumpError: return "jump_error";
    case DeadEndKind::kAddressError: return "address_error";
    case DeadEndKind::kNoWayOut: return "no_way_out";
    case DeadEndKind::kNoWaitCycle: return "nowait_cycle";
    case DeadEndKind::kNoWaitBound: return "nowait_bound";
    case DeadEndKind::kRecordBudget: return "record_budget";
    case DeadEndKind::kPageError: return "page_error";
  }
  return "page_error";
}

// What a dead end's block names that no block holds: for a choice, its place, caption and target;
// for Next or a no-wait chain, the target. The author fixes the name, so the report gives it.
std::vector<Bytes> MissingTargetLines(const CheckReport& r, const DeadEnd& dead) {
  std::vector<Bytes> lines;
  if (dead.block < 0) return lines;
  const MappedBlock& block = r.map.blocks[size_t(dead.block)];
  const auto missing = [&](const Bytes& target) { return FindBlock(r.story.index, target) < 0; };
  if (dead.kind == DeadEndKind::kAddressError) {
    for (size_t place = 0; place < block.choices.size(); ++place) {
      for (const Bytes& target : block.choices[place].jump.targets) {
        if (!missing(target)) continue;
        lines.push_back(Concat({"            choice ", Number(place + 1), " \"", block.choices[place].caption,
                                "\" jumps to \"", target, "\": no block has that name"}));
      }
    }
  } else if (dead.kind == DeadEndKind::kJumpError && block.next) {
    for (const Bytes& target : block.next->targets)
      if (missing(target)) lines.push_back(Concat({"            the jump to \"", target, "\": no block has that name"}));
  }
  return lines;
}

std::vector<Bytes> FormatReport(const CheckReport& r) {
  const NovelMap& map = r.map;
  const Exploration& e = r.exploration;
  const Findings& f = r.findings;
  std::vector<Bytes> lines;
  lines.push_back(Concat({Text(Msg::kHeading), map.variables.title}));

  Msg search = e.complete ? Msg::kComplete : e.stop == StopReason::kTime ? Msg::kStoppedAtTime : Msg::kStoppedAtStates;
  lines.push_back(Concat({Text(search), Number(e.states()), Text(Msg::kEdgesWord), Number(e.edges),
                          Text(Msg::kReadingsWord), Number(size_t(e.readings)), ", ", Seconds(e.seconds),
                          Text(Msg::kThreadsWord), Number(size_t(e.threads))}));
  if (!e.complete) lines.push_back(Bytes(Text(Msg::kProvenOnly)));

  Bytes matters(Text(Msg::kMatters));
  if (e.relevance.flags.empty() && e.relevance.counters.empty()) matters += Text(Msg::kNothingMatters);
  if (!e.relevance.flags.empty()) {
    matters += Text(Msg::kFlagsWord);
    for (int flag : e.relevance.flags) {
      char unit[8];
      std::snprintf(unit, sizeof unit, " %03d", flag);
      matters += unit;
    }
  }
  if (!e.relevance.counters.empty()) {
    if (!e.relevance.flags.empty()) matters += "; ";
    matters += Text(Msg::kCountersWord);
    for (int counter : e.relevance.counters) matters += Bytes(" ") + char('A' + counter);
  }
  lines.push_back(matters);
  lines.push_back("");

  size_t reachable = 0, unreachable = 0, unknown = 0;
  for (const EndingFinding& ending : f.endings) {
    reachable += ending.status == EndingStatus::kReachable;
    unreachable += ending.status == EndingStatus::kUnreachable;
    unknown += ending.status == EndingStatus::kUnknown;
  }
  Bytes counts = Number(reachable) + " reachable, " + Number(unreachable) + " unreachable";
  if (unknown > 0) counts += ", " + Number(unknown) + " unknown";
  lines.push_back(Concat({Text(Msg::kEndings), counts}));
  for (const EndingFinding& ending : f.endings) {
    Bytes line = Concat({"  ", Padded(BlockName(map, ending.block)), "  "});
    if (ending.status == EndingStatus::kReachable) {
      line += Concat({Text(Msg::kReachableIn), Number(size_t(ending.reading)), ", ",
                      Presses(RouteTo(e, ending.state))});
    } else {
      line += Text(ending.status == EndingStatus::kUnreachable ? Msg::kUnreachable : Msg::kUnknownEnding);
    }
    lines.push_back(line);
  }

  if (f.complete) {
    lines.push_back(Concat({Text(Msg::kUnreachableBlocks),
                            f.unreachable_blocks.empty() ? Text(Msg::kNone) : BlockList(map, f.unreachable_blocks)}));
    if (!f.unused_blocks.empty()) lines.push_back(Concat({Text(Msg::kUnusedBlocks), BlockList(map, f.unused_blocks)}));
    lines.push_back(Concat({Text(Msg::kNeverOffered),
                            f.never_offered.empty() ? Text(Msg::kNone) : Number(f.never_offered.size())}));
    for (const NeverOffered& n : f.never_offered) {
      const ChoicePlace& place = map.blocks[size_t(n.block)].choices[size_t(n.place - 1)];
      lines.push_back(Concat({"  ", Padded(BlockName(map, n.block)), "  choice ", Number(size_t(n.place)), " \"",
                              place.caption, "\": ", place.condition, " ",
                              Text(n.crowded ? Msg::kCrowdedOut : Msg::kConditionNeverHolds)}));
    }
  } else {
    lines.push_back(Concat({Text(Msg::kUnreachableBlocks), Text(Msg::kUnknownList)}));
    lines.push_back(Concat({Text(Msg::kNeverOffered), Text(Msg::kUnknownList)}));
  }

  lines.push_back(Concat({Text(Msg::kDeadEnds), f.dead_ends.empty() ? Text(Msg::kNone) : Number(f.dead_ends.size())}));
  for (const DeadEnd& dead : f.dead_ends) {
    lines.push_back(Concat({"  ", Padded(BlockName(map, dead.block)), "  ", Text(DeadEndText(dead.kind))}));
    for (Bytes& line : MissingTargetLines(r, dead)) lines.push_back(std::move(line));
    lines.push_back(Concat({"            ", Presses(RouteTo(e, dead.state))}));
  }
  if (!f.complete) lines.push_back(Bytes(Text(Msg::kNoWayOutUnknown)));
  // Warnings beside the findings: a page plays on without the file, or starts a program.
  if (r.missing_media != nullptr && !r.missing_media->empty()) {
    lines.push_back(Concat({"media not found beside the novel (the reader plays or shows nothing): ",
                            Number(r.missing_media->size())}));
    for (const CommandPlace& c : *r.missing_media)
      lines.push_back(Concat({"  ", Padded(BlockName(map, c.block)), "  ", c.record}));
  }
  if (r.wrong_case_words != nullptr && !r.wrong_case_words->empty()) {
    lines.push_back(Concat({"command words in the wrong case (the reader starts them as programs): ",
                            Number(r.wrong_case_words->size())}));
    for (const CommandPlace& c : *r.wrong_case_words)
      lines.push_back(Concat({"  ", Padded(BlockName(map, c.block)), "  ", c.record}));
  }

  if (r.random != nullptr) {
    const RandomPlay& random = *r.random;
    lines.push_back("");
    // A play cut short by --max-seconds says how far it came.
    const Bytes routes = random.out_of_time
                             ? Concat({Number(size_t(random.routes)), " of ", Number(size_t(random.asked)),
                                       " (stopped at --max-seconds)"})
                             : Number(size_t(random.routes));
    lines.push_back(Concat({Text(Msg::kRandomPlay), routes, " routes, seed ",
                            Number(random.seed), ", ", Number(random.pages), " pages, ",
                            Number(size_t(random.stuck)), " stopped at a dead end"}));
    Bytes met;
    size_t endings_met = 0;
    for (size_t b = 0; b < random.ending_routes.size(); ++b) {
      if (random.ending_routes[b] == 0) continue;
      ++endings_met;
      met += Concat({" ", map.blocks[b].name, " ", Number(size_t(random.ending_routes[b]))});
    }
    lines.push_back(Concat({Text(Msg::kRandomEndings), Number(endings_met), " of ", Number(f.endings.size()),
                            " (search: ", Number(reachable), ")", met.empty() ? Bytes() : Concat({":", met})}));
    size_t entered = 0, searched = 0;
    for (uint8_t b : random.entered) entered += b;
    for (uint8_t b : e.entered) searched += b;
    lines.push_back(Concat({Text(Msg::kRandomBlocks), Number(entered), " of ", Number(map.blocks.size()),
                            " (search: ", Number(searched), ")"}));
  }

  lines.push_back("");
  size_t found = unreachable + unknown + f.unreachable_blocks.size() + f.never_offered.size() + f.dead_ends.size();
  if (found > 0) {
    lines.push_back(Concat({Text(Msg::kFoundSomething), Number(found)}));
  } else {
    lines.push_back(Bytes(Text(f.complete ? Msg::kAllGood : Msg::kNothingFoundYet)));
  }
  return lines;
}

std::string FormatJson(const CheckReport& r) {
  const NovelMap& map = r.map;
  const Exploration& e = r.exploration;
  const Findings& f = r.findings;
  std::string out = "{";
  out += "\"complete\": " + std::string(e.complete ? "true" : "false");
  out += ", \"stop\": \"" + std::string(StopName(e.stop)) + "\"";
  out += ", \"states\": " + Number(e.states());
  out += ", \"edges\": " + Number(e.edges);
  out += ", \"readings\": " + Number(size_t(e.readings));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", e.seconds);
  out += ", \"seconds\": " + std::string(seconds);
  out += ", \"threads\": " + Number(size_t(e.threads));
  out += ", \"matters\": {\"flags\": [";
  for (size_t i = 0; i < e.relevance.flags.size(); ++i) out += (i ? ", " : "") + Number(size_t(e.relevance.flags[i]));
  out += "], \"counters\": [";
  for (size_t i = 0; i < e.relevance.counters.size(); ++i)
    out += (i ? ", \"" : "\"") + std::string(1, char('A' + e.relevance.counters[i])) + "\"";
  out += "]}";

  out += ", \"endings\": [";
  for (size_t i = 0; i < f.endings.size(); ++i) {
    const EndingFinding& ending = f.endings[i];
    out += i ? ", {\"block\": " : "{\"block\": ";
    JsonName(out, map, ending.block);
    out += ", \"status\": \"" + std::string(StatusName(ending.status)) + "\"";
    const bool reached = ending.status == EndingStatus::kReachable;
    out += ", \"reading\": " + (reached ? Number(size_t(ending.reading)) : std::string("null"));
    out += ", \"presses\": ";
    JsonLines(out, reached ? RouteLines(r.story, map, RouteTo(e, ending.state)) : std::vector<Bytes>());
    out += '}';
  }
  // Where the search did not close, what it did not find is unknown, not none: null, as the text
  // report's "unknown".
  out += "], \"unreachable_blocks\": ";
  if (f.complete) {
    out += '[';
    for (size_t i = 0; i < f.unreachable_blocks.size(); ++i) {
      if (i) out += ", ";
      JsonName(out, map, f.unreachable_blocks[i]);
    }
    out += ']';
  } else {
    out += "null";
  }
  out += ", \"unused_blocks\": [";
  for (size_t i = 0; i < f.unused_blocks.size(); ++i) {
    if (i) out += ", ";
    JsonName(out, map, f.unused_blocks[i]);
  }
  out += "], \"never_offered\": ";
  out += f.complete ? "[" : "null";
  for (size_t i = 0; f.complete && i < f.never_offered.size(); ++i) {
    const NeverOffered& n = f.never_offered[i];
    const ChoicePlace& place = map.blocks[size_t(n.block)].choices[size_t(n.place - 1)];
    out += i ? ", {\"block\": " : "{\"block\": ";
    JsonName(out, map, n.block);
    out += ", \"choice\": " + Number(size_t(n.place)) + ", \"condition\": ";
    JsonString(out, Cp932ToUtf8(place.condition));
    out += ", \"caption\": ";
    JsonString(out, Cp932ToUtf8(place.caption));
    out += ", \"crowded\": " + std::string(n.crowded ? "true" : "false") + "}";
  }
  if (f.complete) out += ']';
  out += ", \"dead_ends\": [";
  for (size_t i = 0; i < f.dead_ends.size(); ++i) {
    const DeadEnd& dead = f.dead_ends[i];
    out += i ? ", {\"block\": " : "{\"block\": ";
    JsonName(out, map, dead.block);
    out += ", \"kind\": \"" + std::string(DeadEndName(dead.kind)) + "\", \"reading\": " +
           Number(size_t(e.reading[dead.state])) + ", \"presses\": ";
    JsonLines(out, RouteLines(r.story, map, RouteTo(e, dead.state)));
    out += '}';
  }
  out += ']';

  if (r.random != nullptr) {
    const RandomPlay& random = *r.random;
    out += ", \"random\": {\"routes\": " + Number(size_t(random.routes)) + ", \"seed\": " + Number(random.seed) +
           ", \"pages\": " + Number(random.pages) + ", \"stuck\": " + Number(size_t(random.stuck)) +
           (random.out_of_time ? ", \"asked\": " + Number(size_t(random.asked)) + ", \"out_of_time\": true" : "") +
           ", \"endings\": [";
    bool first = true;
    for (size_t b = 0; b < random.ending_routes.size(); ++b) {
      if (random.ending_routes[b] == 0) continue;
      out += first ? "{\"block\": " : ", {\"block\": ";
      first = false;
      JsonName(out, map, int(b));
      out += ", \"routes\": " + Number(size_t(random.ending_routes[b])) + "}";
    }
    out += "], \"blocks\": [";
    first = true;
    for (size_t b = 0; b < random.entered.size(); ++b) {
      if (!random.entered[b]) continue;
      if (!first) out += ", ";
      first = false;
      JsonName(out, map, int(b));
    }
    out += "]}";
  }
  out += "}\n";
  return out;
}

// Builds names and texts in memory only. Endings come first, then dead ends, with the prefix
// telling them apart.
std::vector<RouteFile> RouteFiles(const CheckReport& r) {
  std::vector<RouteFile> files;
  std::set<std::string> taken;
  auto add = [&](std::string stem, uint32_t state) {
    std::string name = stem + ".txt";
    // insert refuses a name already taken, and the loop then counts up from 2: three jump errors
    // in block A give jump_error-A.txt, jump_error-A-2.txt and jump_error-A-3.txt.
    for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n) + ".txt";
    Bytes text;
    for (const Bytes& line : RouteLines(r.story, r.map, RouteTo(r.exploration, state))) text += line + "\n";
    text += "show\n";
    files.push_back({name, text});
  };
  for (const EndingFinding& ending : r.findings.endings)
    if (ending.status == EndingStatus::kReachable) add("ending-" + FileStem(r.map, ending.block), ending.state);
  for (const DeadEnd& dead : r.findings.dead_ends)
    add(std::string(DeadEndName(dead.kind)) + "-" + FileStem(r.map, dead.block), dead.state);
  return files;
}

}  // namespace kab::checker
