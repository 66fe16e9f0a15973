#include "checker/findings.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kab::checker {

namespace {

bool IsDeadEnd(PageKind kind) {
  return kind == PageKind::kJumpError || kind == PageKind::kAddressError || kind == PageKind::kNoWaitCycle ||
         kind == PageKind::kNoWaitBound || kind == PageKind::kRecordBudget || kind == PageKind::kPageError;
}

DeadEndKind DeadEndOf(PageKind kind) {
  switch (kind) {
    case PageKind::kAddressError: return DeadEndKind::kAddressError;
    case PageKind::kNoWaitCycle: return DeadEndKind::kNoWaitCycle;
    case PageKind::kNoWaitBound: return DeadEndKind::kNoWaitBound;
    case PageKind::kRecordBudget: return DeadEndKind::kRecordBudget;
    case PageKind::kPageError: return DeadEndKind::kPageError;
    default: return DeadEndKind::kJumpError;
  }
}

// The block a dead end is reported at: the reader sees the page it pressed on for a choice that
// names no block, and the block it entered for a no-wait chain that goes round or runs too long.
int DeadEndBlock(const Exploration& e, uint32_t state) {
  switch (e.kind[state]) {
    case PageKind::kAddressError: return e.parent[state] == kNoNode ? -1 : e.stop_block[e.parent[state]];
    case PageKind::kNoWaitCycle:
    case PageKind::kNoWaitBound: return e.start_block[state];
    default: return e.stop_block[state];
  }
}

// The states from which no ending and no dead end can be reached: the reader goes round among
// pages that always offer a way on. Each trapped region is reported where a route first enters it.
std::vector<uint32_t> TrapEntries(const Exploration& e) {
  const size_t n = e.states();
  // The edges turned round: for each state, the states with a press or a reopening to it.
  std::vector<uint32_t> first(n + 1, 0), from;
  e.ForEachEdge([&](uint32_t, uint32_t to) { ++first[to + 1]; });
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  from.resize(first[n]);
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  e.ForEachEdge([&](uint32_t a, uint32_t to) { from[fill[to]++] = a; });

  std::vector<uint8_t> escapes(n, 0);
  std::vector<uint32_t> work;
  for (uint32_t s = 0; s < n; ++s) {
    if (e.kind[s] != PageKind::kChoices) {
      escapes[s] = 1;
      work.push_back(s);
    }
  }
  while (!work.empty()) {
    uint32_t s = work.back();
    work.pop_back();
    for (uint32_t i = first[s]; i < first[s + 1]; ++i) {
      if (escapes[from[i]]) continue;
      escapes[from[i]] = 1;
      work.push_back(from[i]);
    }
  }
  std::vector<uint32_t> entries;
  for (uint32_t s = 0; s < n; ++s)
    if (!escapes[s] && (e.parent[s] == kNoNode || escapes[e.parent[s]])) entries.push_back(s);
  return entries;
}

}  // namespace

bool Findings::FoundSomething() const {
  // An ending left unknown by a stopped search counts here too; unused_blocks do not.
  for (const EndingFinding& ending : endings)
    if (ending.status != EndingStatus::kReachable) return true;
  return !unreachable_blocks.empty() || !never_offered.empty() || !dead_ends.empty();
}

Findings Analyse(const Exploration& e, const NovelMap& map) {
  Findings f;
  f.complete = e.complete;
  const size_t blocks = map.blocks.size();

  std::vector<uint32_t> first_end(blocks, kNoNode);
  std::map<std::pair<DeadEndKind, int>, bool> reported;
  for (uint32_t s = 0; s < e.states(); ++s) {
    const PageKind kind = e.kind[s];
    if (kind == PageKind::kEnding && e.stop_block[s] >= 0 && first_end[size_t(e.stop_block[s])] == kNoNode) {
      first_end[size_t(e.stop_block[s])] = s;
    } else if (IsDeadEnd(kind)) {
      DeadEnd dead{DeadEndOf(kind), DeadEndBlock(e, s), s};
      if (reported.emplace(std::make_pair(dead.kind, dead.block), true).second) f.dead_ends.push_back(dead);
    }
  }
  for (size_t b = 0; b < blocks; ++b) {
    // A block not marked as ending the story is still listed when some page did end there.
    if (!map.blocks[b].ends_story && first_end[b] == kNoNode) continue;
    EndingFinding ending;
    ending.block = int(b);
    if (first_end[b] != kNoNode) {
      ending.status = EndingStatus::kReachable;
      ending.state = first_end[b];
      ending.reading = e.reading[first_end[b]];
    } else {
      ending.status = e.complete ? EndingStatus::kUnreachable : EndingStatus::kUnknown;
    }
    f.endings.push_back(ending);
  }
  if (!e.complete) return f;

  for (uint32_t s : TrapEntries(e)) {
    DeadEnd dead{DeadEndKind::kNoWayOut, e.stop_block[s], s};
    if (reported.emplace(std::make_pair(dead.kind, dead.block), true).second) f.dead_ends.push_back(dead);
  }
  for (size_t b = 0; b < blocks; ++b) {
    // Block 0 is reported as unreachable even when no jump names it.
    if (!e.entered[b]) (map.blocks[b].named_by_jump || b == 0 ? f.unreachable_blocks : f.unused_blocks).push_back(int(b));
    // In a block whose list no page gathered, the places are not reported one by one.
    if (!e.list_read[b]) continue;
    for (size_t p = 0; p < e.offered[b].size(); ++p)
      if (!e.offered[b][p]) f.never_offered.push_back({int(b), int(p + 1), e.crowded[b][p] != 0});
  }
  return f;
}

}  // namespace kab::checker
