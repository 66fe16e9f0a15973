// kabcheck: small hand-made novels whose answers are known, compiled by KABMAKER and searched
// through the engine; every route the checker writes replayed in kabplay --batch; the whole
// report, the JSON form, the graph and the exit codes of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/checker_novels.h"
#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/novel_map.h"
#include "checker/random_play.h"
#include "checker/relevance.h"
#include "compiler_test_support.h"
#include "engine/grammar.h"
#include "engine/story.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/random.h"
#include "test_support.h"

namespace kabtest {
namespace {

namespace ck = kab::checker;
namespace ke = kab::engine;
using Lines = std::vector<std::string>;

// The source (UTF-8 lines) compiled by KABMAKER in dir; the stem of its outputs.
fs::path Compile(const TempDir& dir, const Lines& source, const std::string& name = "novel") {
  WriteFile(dir / (name + ".txt"), SjisLines(source));
  RunResult run = RunCompiler(dir.path(), {name + ".txt"});
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // path. A failed compile therefore goes on, and the caller fails again when it reads the
  // outputs.
  EXPECT_EQ(run.exit_code, 0) << run.out;
  return dir / name;
}

ke::Story LoadStory(const fs::path& stem) {
  ke::Story story;
  story.index = kab::ParseBlockIndex(ReadFile(fs::path(stem.string() + ".kaj")), kab::kReaderIndexCapacity);
  ke::AttachRecords(story, ReadFile(fs::path(stem.string() + ".kab")));
  return story;
}

// The findings as sorted lines: "ending NAME reachable R", "ending NAME unreachable",
// "unreachable NAME", "unused NAME", "never NAME K [crowded]", "dead NAME kind".
Lines Summary(const ck::NovelMap& map, const ck::Findings& f) {
  auto name = [&](int b) { return b < 0 ? std::string("-") : kab::Cp932ToUtf8(map.blocks[size_t(b)].name); };
  Lines out;
  for (const ck::EndingFinding& e : f.endings) {
    std::string status = e.status == ck::EndingStatus::kReachable     ? "reachable " + std::to_string(e.reading)
                         : e.status == ck::EndingStatus::kUnreachable ? "unreachable"
                                                                       : "unknown";
    out.push_back("ending " + name(e.block) + " " + status);
  }
  for (int b : f.unreachable_blocks) out.push_back("unreachable " + name(b));
  for (int b : f.unused_blocks) out.push_back("unused " + name(b));
  for (const ck::NeverOffered& n : f.never_offered)
    out.push_back("never " + name(n.block) + " " + std::to_string(n.place) + (n.crowded ? " crowded" : ""));
  const char* kinds[] = {"jump_error", "address_error", "no_way_out",  "nowait_cycle",
                         "record_budget", "page_error", "nowait_bound"};
  for (const ck::DeadEnd& d : f.dead_ends) out.push_back("dead " + name(d.block) + " " + kinds[int(d.kind)]);
  std::sort(out.begin(), out.end());
  return out;
}

// Each block's first body line is its name and "。", so a replay's last page tells where it is.
const Lines kFlags = {
    "TITLE=flags", "#START", "!NOT001", "START。", "?000", "鍵を拾う", "KEY", "?000", "通り過ぎる", "DOOR", "?END",
    "#KEY", "!001", "KEY。", "?END", "DOOR",
    "#DOOR", "DOOR。", "?001", "開ける", "OPEN", "?002", "こじ開ける", "FORCED", "?000", "帰る", "HOME", "?END",
    "#OPEN", "OPEN。", "/", "#FORCED", "FORCED。", "/", "#HOME", "HOME。", "/",
    // Flag 002 is set only here, and no jump leads here.
    "#SECRET", "!002", "SECRET。", "?END", "DOOR"};

// Letters compared with a counter are numbers from A = 0, so C is 2. K is 1 on the first LOOP page
// and 2 on the second, where only the way to OUT is offered. There M takes K's value, so SAME is
// offered, while "K>C" would need 3 and keeps MANY shut.
const Lines kCounters = {
    "TITLE=counters", "#START", "!K0", "START。", "?END", "LOOP",
    "#LOOP", "!K+", "LOOP。", "?K<C", "もう一周", "LOOP", "?K=C", "外へ", "OUT", "?END",
    "#OUT", "!MK", "OUT。", "?K:M", "同じ", "SAME", "?K>C", "多すぎる", "MANY", "?END",
    "#SAME", "SAME。", "/", "#MANY", "MANY。", "/"};

// All seven conditions hold, yet a page has room for six choices. The finding for the seventh is
// marked "crowded" to tell it from a choice whose condition fails.
const Lines kCrowded = {
    "TITLE=crowded", "#START", "START。",
    "?000", "一", "END", "?000", "二", "END", "?000", "三", "END", "?000", "四", "END",
    "?000", "五", "END", "?000", "六", "END", "?000", "七", "END", "?END",
    "#END", "END。", "/"};

// HIDE offers nothing and has no jump after its "?END": "Next" takes AFTER's first record for a
// block name, which enters neither AFTER nor any block.
const Lines kMissing = {
    "TITLE=missing", "#START", "START。", "?000", "無へ", "NOWHERE", "?000", "飛ぶ", "JUMP", "?000", "次へ", "NEXT",
    "?000", "終わる", "FIN", "?000", "隠す", "HIDE", "?000", "二つ目", "TWO", "?END",
    "#JUMP", "@NOWAIT", "?END", "GONE",
    "#NEXT", "NEXT。", "?END", "LOST",
    "#TWO", "TWO。", "?000", "無へ", "NOPLACE", "?000", "終わる", "FIN", "?END",
    "#HIDE", "HIDE。", "?002", "開かない", "AFTER", "?END",
    "#AFTER", "AFTER。", "?END", "FIN",
    "#FIN", "FIN。", "/"};

// HIDE offers nothing and has no jump after its "?END": "Next" reads GUARD's guard "?001" as a jump
// that holds, to a block named "?001" that does not exist, and enters no GUARD. The same list in the
// last story block reads the variable section for its jump.
const Lines kGuardAfterList = {
    "TITLE=guard", "#START", "START。", "?000", "隠す", "HIDE", "?000", "終わる", "FIN", "?END",
    "#HIDE", "HIDE。", "?002", "開かない", "GUARD", "?END",
    "#GUARD", "?001", "!003", "GUARD。", "?END", "FIN",
    "#FIN", "FIN。", "/"};
const Lines kListLast = {
    "TITLE=last", "#START", "START。", "?000", "隠す", "HIDE", "?000", "終わる", "FIN", "?END",
    "#FIN", "FIN。", "/",
    "#HIDE", "HIDE。", "?002", "開かない", "FIN", "?END"};

// CHAIN sets 001 and its no-wait jump names no block: "Jump address error." shows no page, START's
// buttons stay, and "見る" pressed on them leads to LOOK with 001 set: WIN by the presses 2, 1, 2.
const Lines kStaleButtons = {
    "TITLE=stale", "#START", "START。", "?000", "行く", "CHAIN", "?000", "見る", "LOOK", "?END",
    "#CHAIN", "!001", "@NOWAIT", "?END", "GONE",
    "#LOOK", "LOOK。", "?001", "勝つ", "WIN", "?000", "戻る", "START", "?END",
    "#WIN", "WIN。", "/"};

// WOODS and DEEP lead only to each other. The loop gives one finding, under WOODS, and not one for
// each of its blocks.
const Lines kTrap = {
    "TITLE=trap", "#START", "START。", "?000", "森へ", "WOODS", "?000", "帰る", "FIN", "?END",
    "#WOODS", "WOODS。", "?END", "DEEP",
    "#DEEP", "DEEP。", "?000", "戻る", "WOODS", "?END",
    "#FIN", "FIN。", "/"};

Lines Looping() {
  // LONG comes last here because the loop below adds to the body of the block that stands last.
  Lines source = {"TITLE=looping", "#START", "START。", "?000", "回る", "SPIN", "?000", "長い", "LONG",
                  "?000", "終わる", "FIN", "?END",
                  "#SPIN", "@NOWAIT", "?END", "SPIN2", "#SPIN2", "@NOWAIT", "?END", "SPIN", "#LONG"};
  // 23 records a hop spend the reader's 65536 records before its 4096 hops.
  for (int i = 0; i < 20; ++i) source.push_back("!001");
  // LONG jumps to itself: 20 flag records and the 3 added here make 23 a hop, so 65536 records
  // last about 2849 hops, fewer than 4096. SPIN and SPIN2 have 3 records each, so 4096 hops would
  // use only 12288, and there it is the cycle that counts.
  for (const char* line : {"@NOWAIT", "?END", "LONG", "#FIN", "FIN。", "/"}) source.push_back(line);
  return source;
}

// A no-wait chain of 4,700 blocks that repeats no state: the reader follows 4,096 hops, shows
// "Jump address error." and enters nothing past them. Its findings, each block past the cut unreached.
constexpr int kChainBlocks = 4700, kChainHops = 4096;
Lines LongChain() {
  Lines source = {"TITLE=chain", "#START", "START。", "?000", "長い", "C0", "?000", "終わる", "FIN", "?END"};
  for (int i = 0; i < kChainBlocks; ++i) {
    for (const std::string& line : {"#C" + std::to_string(i), std::string("@NOWAIT"), std::string("?END"),
                                    i + 1 == kChainBlocks ? std::string("PAST") : "C" + std::to_string(i + 1)})
      source.push_back(line);
  }
  for (const char* line : {"#PAST", "PAST。", "/", "#FIN", "FIN。", "/"}) source.push_back(line);
  return source;
}
Lines LongChainFindings() {
  Lines found = {"dead C0 nowait_bound", "ending FIN reachable 1", "ending PAST unreachable", "unreachable PAST"};
  for (int i = kChainHops + 1; i < kChainBlocks; ++i) found.push_back("unreachable C" + std::to_string(i));
  std::sort(found.begin(), found.end());
  return found;
}

// D counts readings (the end keeps it); flag 501 is kept, flag 001 is cleared by every end.
const Lines kReadings = {
    "TITLE=readings", "#START", "!D+", "START。",
    "?D=B", "一度目の道", "FIRST", "?D=C", "二度目の道", "SECOND", "?D>C", "三度目の道", "THIRD",
    "?501", "覚えている道", "MEMORY", "?001", "忘れた道", "FORGOT", "?END",
    "#FIRST", "!501001", "FIRST。", "/", "#SECOND", "SECOND。", "/", "#THIRD", "THIRD。", "/",
    "#MEMORY", "MEMORY。", "/", "#FORGOT", "FORGOT。", "/"};

// The expected lines are in the sorted form of Summary. The replay test below also counts their
// "reachable" and "dead" lines, so each of these must stand for one route file.
struct Case {
  const char* name;
  Lines source;
  Lines expected;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a flag set on one path opens an ending; one set nowhere reachable keeps another shut", kFlags,
       {"ending FORCED unreachable", "ending HOME reachable 1", "ending OPEN reachable 1", "never DOOR 2",
        "unreachable FORCED", "unused SECRET"}},
      {"counters: increments in a loop, comparisons and a copy", kCounters,
       {"ending MANY unreachable", "ending SAME reachable 1", "never OUT 2", "unreachable MANY"}},
      {"the seventh choice always comes after six", kCrowded, {"ending END reachable 1", "never START 7 crowded"}},
      {"choices, a no-wait jump and Nexts that name no block", kMissing,
       {"dead HIDE jump_error", "dead JUMP jump_error", "dead NEXT jump_error", "dead START address_error",
        "dead TWO address_error", "ending FIN reachable 1", "never HIDE 1", "unreachable AFTER"}},
      {"a list that offers nothing reads the next block's guard as its jump", kGuardAfterList,
       {"dead HIDE jump_error", "ending FIN reachable 1", "never HIDE 1", "unreachable GUARD"}},
      {"a list that offers nothing in the last story block", kListLast,
       {"dead HIDE page_error", "ending FIN reachable 1", "never HIDE 1"}},
      {"the buttons stay after a no-wait chain that breaks, and a press on them goes on", kStaleButtons,
       {"dead CHAIN jump_error", "ending WIN reachable 1"}},
      {"a loop with no way out", kTrap, {"dead WOODS no_way_out", "ending FIN reachable 1"}},
      {"a no-wait cycle and a page over the record budget", Looping(),
       {"dead LONG record_budget", "dead SPIN nowait_cycle", "ending FIN reachable 1"}},
      {"a long no-wait chain is cut at the reader's bound, not a cycle", LongChain(), LongChainFindings()},
      {"endings that open on the second and third reading", kReadings,
       {"ending FIRST reachable 1", "ending FORGOT unreachable", "ending MEMORY reachable 2",
        "ending SECOND reachable 2", "ending THIRD reachable 3", "never START 5", "unreachable FORGOT"}},
  };
  return cases;
}

TEST(Checker, FindsWhatEachSmallNovelHolds) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ke::Story story = LoadStory(Compile(dir, c.source));
    const ck::NovelMap map = ck::MapNovel(story);
    const ck::Exploration exploration = ck::Explore(story, map, {});
    // Checked first, since a search that stopped early reports endings as unknown and would make
    // the comparison below hard to read.
    EXPECT_TRUE(exploration.complete);
    EXPECT_EQ(Summary(map, ck::Analyse(exploration, map)), c.expected);
  }
}

TEST(Checker, OnlyFlagsAndCountersThatDecideAConditionMatter) {
  // 005 reaches the condition through two copies, J through a counter copy; 008, 009 and K
  // change nothing any condition reads.
  TempDir dir;
  const ke::Story story = LoadStory(Compile(dir, {"TITLE=t", "#START", "!+005=006", "!+006=007", "!+008=009", "!K1",
                                                   "!MJ", "START。", "?007M>A", "先へ", "END", "?END", "#END", "END。", "/"}));
  const ck::Relevance relevance = ck::FindRelevantVariables(story, ck::MapNovel(story));
  // Followed back from the condition: it reads 007, which is copied from 006, which is copied from
  // 005.
  EXPECT_EQ(relevance.flags, (std::vector<int>{5, 6, 7}));
  // Counters are numbered from A, so J is 9 and M is 12. The A in "M>A" is the number 0 and not a
  // counter, so 0 must not appear in the list.
  EXPECT_EQ(relevance.counters, (std::vector<int>{'J' - 'A', 'M' - 'A'}));
}

// The checker's relevance is only right while it knows every variable a record can read or change.
// Each form of the engine's grammar is run through the engine itself, with one variable changed at
// a time: the variables whose change changes the result must be exactly those UseOf names.
constexpr int kCounterVariable = ck::kFirstCounterVariable;

std::vector<ke::NovelState> StatesForEveryForm() {
  std::vector<ke::NovelState> states;
  // Every unit of the table's examples holds at once here, so that each one decides the whole.
  ke::NovelState all_hold;
  all_hold.counters['B' - 'A'] = 'D';
  all_hold.counters['C' - 'A'] = 'B';
  all_hold.counters['D' - 'A'] = 'C';
  all_hold.counters['E' - 'A'] = 'C';
  states.push_back(all_hold);
  kab::SplitMix64 random(23);
  for (int n = 0; n < 8; ++n) {
    ke::NovelState state;
    for (int f = 1; f <= kab::kFlagCount; ++f) state.flags[size_t(f)] = random.Next() & 1;
    for (char& counter : state.counters) counter = char('A' + random.Next() % 26);
    states.push_back(state);
  }
  return states;
}

// Every state that differs from state in variable v alone.
template <typename Visit>
void ForEachChangeOf(const ke::NovelState& state, int v, Visit&& visit) {
  ke::NovelState changed = state;
  if (v < kCounterVariable) {
    changed.flags.flip(size_t(v));
    visit(changed);
    return;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == state.counters[size_t(v - kCounterVariable)]) continue;
    changed.counters[size_t(v - kCounterVariable)] = letter;
    visit(changed);
  }
}

int ValueOf(const ke::NovelState& state, int v) {
  return v < kCounterVariable ? int(state.flags[size_t(v)]) : state.counters[size_t(v - kCounterVariable)];
}

TEST(Checker, EveryFormOfTheGrammarReadsAndChangesWhatTheEngineDoes) {
  const std::vector<ke::NovelState> states = StatesForEveryForm();
  auto evaluate = [](const ke::NovelState& state, kab::BytesView condition) -> std::optional<bool> {
    try {
      return ke::EvaluateCondition(state, condition);
    } catch (const std::exception&) {
      return std::nullopt;  // a unit that names no variable: the page fails, whatever the state
    }
  };
  std::vector<std::string> conditions;
  std::string all = "?";
  for (const ke::ConditionFormRow& row : ke::kConditionForms) {
    conditions.push_back(std::string(row.example));
    conditions.push_back(std::string(row.example) + ",NEXT");  // a conditional jump reads up to its comma
    all += std::string(row.example.substr(1));
  }
  conditions.push_back(all);
  for (const std::string& condition : conditions) {
    std::vector<int> read;
    for (const kab::BytesView as : {kab::BytesView(condition), ke::JumpCondition(condition)}) {
      for (const ke::NovelState& state : states) {
        const std::optional<bool> result = evaluate(state, as);
        for (int v = 1; v < ke::kStoryVariables; ++v)
          ForEachChangeOf(state, v, [&](const ke::NovelState& changed) {
            if (evaluate(changed, as) != result) read.push_back(v);
          });
      }
    }
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    EXPECT_EQ(ck::UseOf(condition).reads, read) << condition;
    EXPECT_TRUE(ck::UseOf(condition).changes.empty()) << condition;
  }

  for (const ke::OperationFormRow& row : ke::kOperationForms) {
    std::vector<kab::BytesView> operations(row.examples.begin(), row.examples.end());
    if (!row.unchecked.empty()) operations.push_back(row.unchecked);  // the engine reads it all the same
    for (const kab::BytesView operation : operations) {
      ASSERT_EQ(ke::DecodeOperation(operation).form, row.form) << operation;
      std::vector<int> read, changes;
      for (const ke::NovelState& state : states) {
        ke::NovelState after = state;
        ke::ExecuteOperation(after, operation);
        for (int t = 1; t < ke::kStoryVariables; ++t)
          if (ValueOf(after, t) != ValueOf(state, t)) changes.push_back(t);
        // A variable is read where changing it alone changes what the operation leaves in another.
        for (int v = 1; v < ke::kStoryVariables; ++v)
          ForEachChangeOf(state, v, [&](const ke::NovelState& changed) {
            ke::NovelState changed_after = changed;
            ke::ExecuteOperation(changed_after, operation);
            auto flags = changed_after.flags ^ after.flags;
            if (v < kCounterVariable) flags.reset(size_t(v));
            bool differs = flags.any();
            for (int c = 0; c < kab::kCounterCount; ++c)
              differs |= kCounterVariable + c != v && changed_after.counters[size_t(c)] != after.counters[size_t(c)];
            if (differs) read.push_back(v);
          });
      }
      for (std::vector<int>* list : {&read, &changes}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
      }
      const ck::RecordUse use = ck::UseOf(operation);
      EXPECT_EQ(use.reads, read) << operation;
      EXPECT_EQ(use.changes, changes) << operation;
    }
  }
}

// Twelve flags each set or not on the way: 4096 states before the last page, in levels large
// enough for every thread to take part.
Lines Toggles() {
  // Each block B1 to B12 offers a detour through S1 to S12, which sets that block's flag, or the
  // direct way on; both meet in the next block. The flag sets therefore double at each step: 1 at
  // B1, 2 at B2, 4096 at LAST. There is no START, and reading begins at B1, the first block.
  Lines source = {"TITLE=toggles"};
  std::string all;
  for (int i = 1; i <= 12; ++i) {
    // Three digits and the closing NUL fill the four bytes exactly.
    char flag[4];
    std::snprintf(flag, sizeof flag, "%03d", i);
    // Ends as "001002003" and so on up to 012, one condition that holds only when all twelve flags
    // are set.
    all += flag;
    const std::string here = "B" + std::to_string(i), set = "S" + std::to_string(i);
    const std::string next = i == 12 ? "LAST" : "B" + std::to_string(i + 1);
    // The plain literals are wrapped in std::string because a braced list in a range-for needs a
    // single element type.
    for (const std::string& line : {"#" + here, here + "。", std::string("?000"), std::string("立てる"), set,
                                    std::string("?000"), std::string("立てない"), next, std::string("?END"),
                                    "#" + set, "!" + std::string(flag), set + "。", std::string("?END"), next})
      source.push_back(line);
  }
  for (const std::string& line : {std::string("#LAST"), std::string("LAST。"), "?" + all, std::string("全部"),
                                  std::string("WIN"), std::string("?000"), std::string("帰る"), std::string("LOSE"),
                                  std::string("?END"), std::string("#WIN"), std::string("WIN。"), std::string("/"),
                                  std::string("#LOSE"), std::string("LOSE。"), std::string("/")})
    source.push_back(line);
  return source;
}

TEST(Checker, EveryThreadCountFindsTheSameStatesInTheSameOrder) {
  TempDir dir;
  const ke::Story story = LoadStory(Compile(dir, Toggles()));
  const ck::NovelMap map = ck::MapNovel(story);
  ck::SearchLimits one;
  one.threads = 1;
  ck::SearchLimits many;
  many.threads = 6;
  const ck::Exploration a = ck::Explore(story, map, one);
  const ck::Exploration b = ck::Explore(story, map, many);
  ASSERT_TRUE(a.complete);
  EXPECT_EQ(b.threads, 6);
  EXPECT_EQ(a.states(), b.states());
  EXPECT_EQ(a.parent, b.parent);
  EXPECT_EQ(a.press, b.press);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.edge_runs, b.edge_runs);
  EXPECT_EQ(a.reopening_edges, b.reopening_edges);
  const ck::Findings f = ck::Analyse(b, map);
  ASSERT_EQ(f.endings.size(), 2u);
  // Every flag must be set: the route presses "立てる" (button 2) then "Next", twelve times.
  std::vector<uint8_t> expected;
  for (int i = 0; i < 12; ++i) expected.insert(expected.end(), {2, 1});
  expected.push_back(2);
  EXPECT_EQ(kab::Cp932ToUtf8(map.blocks[size_t(f.endings[0].block)].name), "WIN");
  EXPECT_EQ(ck::RouteTo(b, f.endings[0].state), expected);
}

TEST(Checker, ABoundStopsTheSearchAndLeavesTheRestUnknown) {
  TempDir dir;
  const ke::Story story = LoadStory(Compile(dir, Toggles()));
  const ck::NovelMap map = ck::MapNovel(story);
  ck::SearchLimits limits;
  // Far below the 4096 states that LAST alone can have. The nearest ending is thirteen presses
  // away, so the search stops before it sees one.
  limits.max_states = 100;
  const ck::Exploration e = ck::Explore(story, map, limits);
  EXPECT_FALSE(e.complete);
  EXPECT_EQ(e.stop, ck::StopReason::kStates);
  // The bound is exact: the search may not run past it to finish the work in hand.
  EXPECT_EQ(e.states(), 100u);
  // Nothing is claimed that needs the whole graph.
  EXPECT_EQ(Summary(map, ck::Analyse(e, map)), (Lines{"ending LOSE unknown", "ending WIN unknown"}));
}

TEST(Checker, RandomRoutesAreTheSameForTheSameSeed) {
  TempDir dir;
  const ke::Story story = LoadStory(Compile(dir, kReadings));
  const ck::NovelMap map = ck::MapNovel(story);
  const ck::RandomPlay a = ck::PlayRandomRoutes(story, map, 40, 7, 60);
  const ck::RandomPlay b = ck::PlayRandomRoutes(story, map, 40, 7, 60);
  EXPECT_EQ(a.ending_routes, b.ending_routes);
  EXPECT_EQ(a.pages, b.pages);
  // The first reading offers FIRST alone; later ones two ways each; FORGOT is never offered.
  EXPECT_EQ(a.ending_routes, (std::vector<int>{0, 40, a.ending_routes[2], a.ending_routes[3], a.ending_routes[4], 0}));
  EXPECT_GT(a.ending_routes[2], 0);
  EXPECT_GT(a.ending_routes[3], 0);
  EXPECT_GT(a.ending_routes[4], 0);
}

// --- The program ---

RunResult Kabcheck(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  RunOptions options;
  options.cwd = cwd;
  // Fixes the encoding of the output, which the tests compare with UTF-8 literals, whatever the
  // environment of the test run says.
  options.env = {{"KAB_CONSOLE_ENCODING", "utf-8"}};
  return Run(Program("kabcheck"), args, options);
}

// The last "show" of a replay: its memo lines and its buttons line.
struct Shown {
  Lines memo;
  std::string buttons;
};

// Every "memo:" line drops what was gathered before, so only the last show is left at the end.
// With no show in the output the result stays empty, which callers must check before they take the
// first or last memo line.
Shown LastShow(const std::string& out) {
  Shown shown;
  std::istringstream lines(out);
  bool in_memo = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "memo:") {
      shown = {};
      in_memo = true;
    } else if (in_memo && !line.empty() && line[0] == '|') {
      shown.memo.push_back(line.substr(1));
    } else if (line.rfind("buttons: ", 0) == 0) {
      // Ends the memo, so a later line that begins with "|" is not taken for page text.
      in_memo = false;
      // 9 is the length of "buttons: ".
      shown.buttons = line.substr(9);
    }
  }
  return shown;
}

TEST(Kabcheck, EveryRouteItWritesEndsInKabplayWhereItSaid) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path stem = Compile(dir, c.source);
    const fs::path routes = dir / "routes";
    RunResult check = Kabcheck({"--routes", routes.string(), stem.string() + ".kab"});
    ASSERT_LE(check.exit_code, 1) << check.err;
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(routes)) {
      ++files;
      const std::string file = entry.path().filename().string();
      SCOPED_TRACE(file);
      // Each replay starts from the fresh slot the compiler wrote.
      const std::string fresh = ReadFile(fs::path(stem.string() + ".D01"));
      RunOptions options;
      options.cwd = dir.path();
      options.env["KAB_PROGRAM_DIR"] = dir.path().string();
      options.stdin_data = ReadFile(entry.path());
      RunResult play = kabtest::Run(Program("kabplay"), {"--batch", "--no-sound", "--utf8", stem.string() + ".kab"}, options);
      WriteFile(fs::path(stem.string() + ".D01"), fresh);
      ASSERT_EQ(play.exit_code, 0);
      const Shown shown = LastShow(play.out);
      const std::string block = file.substr(file.find('-') + 1, file.size() - file.find('-') - 5);
      ASSERT_FALSE(shown.memo.empty());
      if (file.rfind("ending-", 0) == 0) {
        EXPECT_EQ(shown.memo.front(), block + "。");
        EXPECT_EQ(shown.buttons, "1=開く");
      } else if (file.rfind("address_error-", 0) == 0) {
        EXPECT_EQ(shown.memo.front(), block + "。");
        EXPECT_EQ(shown.memo.back(), "KAB File address error.");
      } else if (file.rfind("jump_error-", 0) == 0 || file.rfind("nowait_cycle-", 0) == 0 ||
                 file.rfind("nowait_bound-", 0) == 0) {
        EXPECT_EQ(shown.memo.back(), "Jump address error.");
      } else if (file.rfind("record_budget-", 0) == 0) {
        EXPECT_NE(play.out.find("error: ページのレコードが多すぎます\n"), std::string::npos);
      } else if (file.rfind("page_error-", 0) == 0) {
        EXPECT_EQ(shown.memo.front(), block + "。");
        EXPECT_NE(play.out.find("error: "), std::string::npos);
      } else {
        ASSERT_EQ(file.rfind("no_way_out-", 0), 0u);
        EXPECT_EQ(shown.memo.front(), block + "。");
      }
    }
    size_t expected = 0;
    for (const std::string& line : c.expected)
      expected += line.find(" reachable ") != std::string::npos || line.rfind("dead ", 0) == 0;
    EXPECT_EQ(files, expected);
  }
}

// The time differs from run to run: "0.02 s," becomes "T s," in the report, and the number after
// "seconds" becomes T in the JSON form.
std::string MaskSeconds(std::string text) {
  text = std::regex_replace(text, std::regex("[0-9]+\\.[0-9]+ s,"), "T s,");
  return std::regex_replace(text, std::regex("\"seconds\": [0-9.]+"), "\"seconds\": T");
}

// A misspelled jump: the dead end names the choice and the name it jumps to, and a Next or no-wait
// jump to no block names its target, so the author knows what to fix.
TEST(Kabcheck, DeadEndsNameTheJumpThatNamesNoBlock) {
  TempDir dir;
  const fs::path stem = Compile(dir, {"#START", "hello", "?000", "go left", "LEFT", "?000", "go right", "RIHGT", "?END",
                                      "#LEFT", "left", "?END", "LOST", "#RIGHT", "right", "/"});
  RunResult run = Kabcheck({"--threads", "1", stem.string() + ".kab"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("  START     address error: a choice names no block, \"KAB File address error.\"\r\n"
                         "            choice 2 \"go right\" jumps to \"RIHGT\": no block has that name\r\n"
                         "            presses (1): 1\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  LEFT      jump error: \"Jump address error.\", a jump names no block\r\n"
                         "            the jump to \"LOST\": no block has that name\r\n"),
            std::string::npos)
      << run.out;
}

// --random is bounded: by a largest N, and by --max-seconds, after which the report says how far
// it came.
TEST(Kabcheck, RandomPlayStopsAtItsBounds) {
  TempDir dir;
  const fs::path stem = Compile(dir, {"#START", "round", "?000", "on", "START", "?000", "again", "START", "?END"});
  EXPECT_EQ(Kabcheck({"--random", "1000001", stem.string() + ".kab"}).exit_code, 2);
  RunOptions options;
  options.timeout = std::chrono::seconds(120);
  RunResult run = kabtest::Run(Program("kabcheck"), {"--max-seconds", "0.3", "--random", "1000000", stem.string() + ".kab"},
                               options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_NE(run.out.find(" of 1000000 (stopped at --max-seconds) routes, seed "), std::string::npos) << run.out;
}

// The largest novel the reader takes, with a password: its KABPASS entry stands past the reader's
// index capacity, and the check must still read the novel as the reader and KABREV do.
TEST(Kabcheck, TheLargestNovelWithAPassword) {
  TempDir dir;
  constexpr int kBlocks = 6800;
  std::string source;
  for (int b = 1; b <= kBlocks; ++b) {
    source += "#B" + std::to_string(b) + "\r\nt\r\n";
    source += b < kBlocks ? "?END\r\nB" + std::to_string(b + 1) + "\r\n" : "/\r\n";
  }
  WriteFile(dir / "big.txt", source);
  RunOptions options;
  options.cwd = dir.path();
  ASSERT_EQ(kabtest::Run(Program("KABMAKER"), {"big.txt", "secret"}, options).exit_code, 0);
  RunResult run = Kabcheck({"--threads", "1", (dir / "big.kab").string()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("endings: 1 reachable"), std::string::npos) << run.out;
}

// Media the reader would not find beside the novel (its own lookup: letter case ignored), and a
// command word in the wrong case, are listed after the findings; a novel without them shows no such
// lines (TheReportForPeople).
TEST(Kabcheck, MediaTheReaderWouldNotFindAreListed) {
  TempDir dir;
  const fs::path stem = Compile(dir, {"#START", ">WAV=Chime.WAV", ">BGM=gone.mid", ">wav=door.wav", "t", "/"});
  WriteFile(dir / "chime.wav", "RIFF");
  // Given as its source, the novel is compiled elsewhere but read beside the source.
  for (const std::string& given : {stem.string() + ".kab", stem.string() + ".txt"}) {
    SCOPED_TRACE(given);
    RunResult run = Kabcheck({"--threads", "1", given});
    EXPECT_NE(run.out.find("media not found beside the novel (the reader plays or shows nothing): 1\r\n"
                           "  START     >BGM=%P%gone.mid\r\n"
                           "command words in the wrong case (the reader starts them as programs): 1\r\n"
                           "  START     >wav=door.wav\r\n"),
              std::string::npos)
        << run.out;
  }
}

TEST(Kabcheck, VersionAsTheOtherPrograms) {
  RunResult run = Kabcheck({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "KABCHECK (KAB) " KAB_VERSION);
}

// Its error lines name paths: on a terminal their controls are escaped.
TEST(Kabcheck, ErrorLinesOnATerminalAreEscaped) {
  TempDir dir;
  RunOptions options;
  options.err_on_terminal = true;
  RunResult run = kabtest::Run(Program("kabcheck"), {(dir / "n\x1b]0;owned\x07").string()}, options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("n^[]0;owned^G"), std::string::npos) << run.err;
}

TEST(Kabcheck, TheReportForPeople) {
  TempDir dir;
  const fs::path stem = Compile(dir, kFlags);
  // The report prints the thread count, so it is fixed here to keep the text the same on every
  // machine.
  RunResult run = Kabcheck({"--threads", "1", stem.string() + ".kab"});
  EXPECT_EQ(run.exit_code, 1);
  // The seven states are START, KEY, OPEN, and DOOR and HOME each with and without flag 001. The
  // presses count buttons from the last choice offered: 2 picks up the key, 1 is Next, and 2 is
  // 開ける above 帰る, since こじ開ける is not offered.
  EXPECT_EQ(MaskSeconds(run.out),
            "kabcheck: flags\r\n"
            "search: complete; states 7, edges 9, readings 1, T s, threads 1\r\n"
            "what matters: flags 001 002\r\n"
            "\r\n"
            "endings: 2 reachable, 1 unreachable\r\n"
            "  OPEN      reachable in reading 1, presses (3): 2 1 2\r\n"
            "  FORCED    unreachable: no state reaches its end record\r\n"
            "  HOME      reachable in reading 1, presses (2): 1 1\r\n"
            "unreachable blocks (a jump names them, no reachable state enters): FORCED\r\n"
            "unused blocks (no jump names them, no state enters): SECRET\r\n"
            "choices never offered: 1\r\n"
            "  DOOR      choice 2 \"こじ開ける\": ?002 never holds\r\n"
            "dead ends: none\r\n"
            "\r\n"
            "result: findings 3\r\n");
}

// The authors' guide shows the sample's report: it must stay the report the program prints.
TEST(Kabcheck, TheGuideShowsTheSamplesReport) {
  TempDir dir;
  for (const char* name : {"sample.txt", "write_note.sh"}) fs::copy_file(SourceDir() / "examples/sample" / name, dir / name);
  // With its media beside it, as an author has them: else the report lists them as missing.
  ASSERT_EQ(kabtest::Run(Program("kab-make-media"), {dir.path().string()}).exit_code, 0);
  ASSERT_EQ(RunCompiler(dir.path(), {"sample.txt"}).exit_code, 0);
  RunResult run = Kabcheck({"--threads", "1", (dir / "sample.kab").string()});
  EXPECT_EQ(run.exit_code, 0);
  std::string report = std::regex_replace(MaskSeconds(run.out), std::regex("\r"), "");

  const std::string guide = ReadFile(SourceDir() / "docs/authoring.md");
  const std::string intro = "For the sample novel:\n\n```\n";
  const size_t from = guide.find(intro);
  ASSERT_NE(from, std::string::npos);
  const size_t to = guide.find("```", from + intro.size());
  EXPECT_EQ(MaskSeconds(guide.substr(from + intro.size(), to - from - intro.size())), report);
}

// However many threads read a level, the search finds the same states in the same order, so the
// report and its JSON are the same byte for byte but for the time and the thread count: over the
// small novels, the toggles, a planted novel and a lattice whose levels every thread reads, and a
// search stopped at its bound of states.
TEST(Kabcheck, EveryThreadCountWritesTheSameReport) {
  auto mask = [](std::string text) {
    text = std::regex_replace(MaskSeconds(text), std::regex(", threads [0-9]+"), ", threads N");
    return std::regex_replace(text, std::regex("\"threads\": [0-9]+"), "\"threads\": N");
  };
  TempDir dir;
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  int n = 0;
  for (const Case& c : Cases()) runs.push_back({Compile(dir, c.source, "case" + std::to_string(n++)).string(), {}});
  const fs::path toggles = Compile(dir, Toggles(), "toggles");
  runs.push_back({toggles.string(), {}});
  runs.push_back({toggles.string(), {"--max-states", "3000"}});
  for (const auto& [name, source] : {std::pair{"planted", kab::GeneratePlantedNovel(30, 7).source},
                                     std::pair{"lattice", kab::GenerateLatticeNovel(300, 6)}}) {
    WriteFile(dir / (std::string(name) + ".txt"), source);
    ASSERT_EQ(RunCompiler(dir.path(), {std::string(name) + ".txt"}).exit_code, 0) << name;
    runs.push_back({(dir / name).string(), {}});
  }
  for (const auto& [stem, bound] : runs) {
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
      SCOPED_TRACE(stem + (form.empty() ? "" : " --json") + (bound.empty() ? "" : " " + bound[1]));
      std::vector<std::string> args = form;
      args.insert(args.end(), bound.begin(), bound.end());
      args.push_back(stem + ".kab");
      auto with_threads = [&](const char* threads) {
        std::vector<std::string> all = {"--threads", threads};
        all.insert(all.end(), args.begin(), args.end());
        return Kabcheck(all);
      };
      const RunResult one = with_threads("1"), eight = with_threads("8");
      EXPECT_EQ(one.exit_code, eight.exit_code);
      EXPECT_FALSE(one.out.empty());
      EXPECT_EQ(mask(one.out), mask(eight.out));
    }
  }
}

TEST(Kabcheck, TheJsonFormOfASearchStoppedAtItsBound) {
  TempDir dir;
  const fs::path stem = Compile(dir, kReadings);
  RunResult run = Kabcheck({"--json", "--threads", "1", "--max-states", "3", stem.string() + ".kab"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MaskSeconds(run.out),
            "{\"complete\": false, \"stop\": \"states\", \"states\": 3, \"edges\": 2, \"readings\": 2, "
            "\"seconds\": T, \"threads\": 1, \"matters\": {\"flags\": [1, 501], \"counters\": [\"D\"]}, "
            "\"endings\": [{\"block\": \"FIRST\", \"status\": \"reachable\", \"reading\": 1, \"presses\": "
            "[\"press 1\", \"slot 1\", \"ok\", \"press 1\"]}, "
            "{\"block\": \"SECOND\", \"status\": \"unknown\", \"reading\": null, \"presses\": []}, "
            "{\"block\": \"THIRD\", \"status\": \"unknown\", \"reading\": null, \"presses\": []}, "
            "{\"block\": \"MEMORY\", \"status\": \"unknown\", \"reading\": null, \"presses\": []}, "
            "{\"block\": \"FORGOT\", \"status\": \"unknown\", \"reading\": null, \"presses\": []}], "
            "\"unreachable_blocks\": null, \"unused_blocks\": [], \"never_offered\": null, \"dead_ends\": []}\n");
}

TEST(Kabcheck, ASourceIsCompiledFirstAndChecksAsItsCompiledNovel) {
  TempDir dir;
  const fs::path stem = Compile(dir, kMissing);
  RunResult compiled = Kabcheck({"--json", "--threads", "1", stem.string() + ".kab"});
  RunResult source = Kabcheck({"--json", "--threads", "1", stem.string() + ".txt"});
  EXPECT_EQ(source.exit_code, 1);
  // Apart from the time, the two outputs must be equal to the byte, exit code 1 included for the
  // findings of this novel.
  EXPECT_EQ(MaskSeconds(source.out), MaskSeconds(compiled.out));
}

TEST(Kabcheck, ExitCodes) {
  TempDir dir;
  const fs::path good = Compile(dir, {"TITLE=t", "#START", "START。", "?END", "END", "#END", "END。", "/"}, "good");
  const fs::path trap = Compile(dir, kTrap, "trap");
  // "!01" has two digits where a flag number has three, so the compiler refuses the source.
  WriteFile(dir / "broken.txt", SjisLines({"TITLE=t", "#START", "!01", "文。", "/"}));
  // A record file cut in the middle of its first block: the layout check refuses it.
  const std::string records = ReadFile(fs::path(good.string() + ".kab"));
  WriteFile(dir / "cut.kab", records.substr(0, 3));
  // The index is the good novel's own, so the cut record file is the only thing wrong with this
  // pair.
  fs::copy_file(fs::path(good.string() + ".kaj"), dir / "cut.kaj");
  struct Row {
    std::vector<std::string> args;
    int exit_code;
  };
  // 0 is a novel without findings, 1 one with findings, and 2 input or arguments that cannot be
  // used. The first three rows also show that a novel may be named by its .kab, its .kaj or its
  // bare stem.
  const std::vector<Row> rows = {
      {{good.string() + ".kab"}, 0},
      {{good.string()}, 0},
      {{trap.string() + ".kaj"}, 1},
      {{(dir / "absent.kab").string()}, 2},
      {{(dir / "broken.txt").string()}, 2},
      {{(dir / "cut.kab").string()}, 2},
      {{"--max-states", "0", good.string()}, 2},
      {{"--unknown", good.string()}, 2},
      {{}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    EXPECT_EQ(Kabcheck(row.args).exit_code, row.exit_code);
  }
}

TEST(Kabcheck, TheStoryGraph) {
  TempDir dir;
  const fs::path stem = Compile(dir, {"TITLE=t", "#START", "!K+", "START。", "?000", "行く", "?K>A,GO", "HUB", "?000",
                                      "迷う", "NOWHERE", "?END",
                                      "#HUB", "@NOWAIT", "?END", "GO", "#GO", "?NOT001", "/", "#AFTER", "AFTER。", "/",
                                      "#ALONE", "ALONE。", "/"});
  const fs::path graph = dir / "story.dot";
  ASSERT_EQ(Kabcheck({"--graph", graph.string(), stem.string()}).exit_code, 1);
  EXPECT_EQ(ReadFile(graph),
            "digraph novel {\n"
            "  graph [rankdir=TB, fontname=\"IPAGothic\"];\n"
            "  node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"IPAGothic\", fontsize=10];\n"
            "  edge [fontname=\"IPAGothic\", fontsize=9];\n"
            "  b0 [label=\"START\\nSTART。\", fillcolor=\"#f4c8c8\"];\n"
            "  b1 [label=\"HUB\", color=gray60, fontcolor=gray60, fillcolor=gray93];\n"
            "  b2 [label=\"GO\", peripheries=2, fillcolor=\"#d4ecd4\"];\n"
            "  b3 [label=\"AFTER\\nAFTER。\", peripheries=2, color=gray60, fontcolor=gray60, fillcolor=gray93];\n"
            "  b4 [label=\"ALONE\\nALONE。\", peripheries=2, color=gray60, fontcolor=gray60, fillcolor=gray93];\n"
            "  b0 -> b2 [style=\"dashed\", label=\"行く ?K>A\"];\n"
            "  b0 -> b1 [color=gray70, fontcolor=gray60, label=\"行く\"];\n"
            "  b0 -> missing0 [label=\"迷う\"];\n"
            "  b1 -> b2 [style=\"bold\", color=gray70, fontcolor=gray60];\n"
            "  b2 -> b3 [style=\"dotted\", color=gray70, fontcolor=gray60, label=\"guard fails\"];\n"
            "  missing0 [label=\"NOWHERE\", shape=octagon, fillcolor=\"#f4c8c8\"];\n"
            "}\n");
  if (kabtest::Run("/bin/sh", {"-c", "command -v dot"}).exit_code != 0) GTEST_SKIP() << "Graphviz's dot is not installed";
  const fs::path svg = dir / "story.svg";
  ASSERT_EQ(Kabcheck({"--graph", svg.string(), stem.string()}).exit_code, 1);
  EXPECT_NE(ReadFile(svg).find("<svg"), std::string::npos);
  // A symbolic link at either kind of output is replaced, as every output is, never written through.
  for (const char* name : {"linked.svg", "linked.dot"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / "private", "mine\n");
    fs::create_symlink(dir / "private", dir / name);
    ASSERT_EQ(Kabcheck({"--graph", (dir / name).string(), stem.string()}).exit_code, 1);
    EXPECT_EQ(ReadFile(dir / "private"), "mine\n");
    EXPECT_FALSE(fs::is_symlink(dir / name));
    EXPECT_NE(ReadFile(dir / name).find(name[7] == 's' ? "<svg" : "digraph"), std::string::npos);
  }
}

}  // namespace
}  // namespace kabtest
