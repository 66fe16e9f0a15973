// findings: what the search proves about a novel, by block: each ending reachable (with the state
// whose route reaches it first) or unreachable, the blocks no reachable state enters, the places
// of choice lists never offered, and the dead ends, each with the first state that meets it.
// Trap: a search stopped at a bound proves only what it found. Endings it did not reach are
// unknown, and so is everything that needs the whole graph (unreachable blocks, never-offered
// choices, states with no way out): those lists stay empty and complete is false.
#pragma once

#include <vector>

#include "checker/explore.h"
#include "checker/novel_map.h"

namespace kab::checker {

enum class EndingStatus { kReachable, kUnreachable, kUnknown };

struct EndingFinding {
  int block = -1;
  EndingStatus status = EndingStatus::kUnknown;
  int reading = 0;           // for a reachable one: the reading in which its route ends there
  uint32_t state = kNoNode;  // for a reachable one: the state whose page is the end
};

enum class DeadEndKind { kJumpError, kAddressError, kNoWayOut, kNoWaitCycle, kRecordBudget, kPageError, kNoWaitBound };

struct DeadEnd {
  DeadEndKind kind = DeadEndKind::kJumpError;
  int block = -1;            // where the reader is caught (for an address error: the page whose choice names no block)
  uint32_t state = kNoNode;  // its route leads to this state's page
};

struct NeverOffered {
  int block = -1;
  int place = 0;         // 1-based place in the block's list
  bool crowded = false;  // its condition held somewhere, but six choices came before it
};

struct Findings {
  bool complete = false;
  std::vector<EndingFinding> endings;   // in file order
  std::vector<int> unreachable_blocks;  // named by some jump, never entered
  std::vector<int> unused_blocks;       // named by no jump (the compiler warns of them), never entered
  std::vector<NeverOffered> never_offered;
  std::vector<DeadEnd> dead_ends;       // in the order found, one per kind and block

  // Whether anything but reachable endings was found (the exit code's 1).
  bool FoundSomething() const;
};

Findings Analyse(const Exploration& exploration, const NovelMap& map);

}  // namespace kab::checker
