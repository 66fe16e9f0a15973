// explore: the breadth-first search over (block, story state), from the first page of a fresh slot,
// across readings. Every page is the engine's RunPage of the state; a press and the reopening after
// an end are the edges. States are kept projected onto the flags and counters that matter
// (relevance.h): two states that agree on those read the same pages and lead to the same states.
// Readings come in order and presses within a reading, so the first route found to a state is
// one of the fewest readings and, within them, of the fewest presses.
// Trap: the search may stop at a bound. Then only what it found is proven (a reached ending, a
// dead end with its route); what it did not find is unknown, and complete says so.
#pragma once

#include <cstdint>
#include <vector>

#include "checker/novel_map.h"
#include "checker/play.h"
#include "checker/relevance.h"
#include "engine/story.h"

namespace kab::checker {

struct SearchLimits {
  uint64_t max_states = 2'000'000;
  double max_seconds = 60;
  int threads = 0;  // 0: one for each core
};

enum class StopReason { kNone, kStates, kTime };

inline constexpr uint32_t kNoNode = UINT32_MAX;

struct Exploration {
  bool complete = false;
  StopReason stop = StopReason::kNone;
  uint64_t edges = 0;
  double seconds = 0;
  int threads = 1;   // the most that read one level together
  int readings = 0;  // the latest reading in which a state was found
  Relevance relevance;

  // By state, in the order found; state 0 is the first page of a fresh slot.
  std::vector<uint32_t> parent;      // kNoNode for state 0
  std::vector<uint8_t> press;        // the button pressed on the parent's page; 0: the reopening
  std::vector<uint16_t> reading;     // 1 for the first
  std::vector<PageKind> kind;
  std::vector<int32_t> start_block;  // the block the state's page starts at, -1 for none
  std::vector<int32_t> stop_block;   // the block where the page stopped reading, -1 for none
  // Every press and reopening, by the state pressed on: the targets of state s are
  // edge_to[edge_first[s]] up to edge_to[edge_first[s + 1]], in the order of its buttons.
  // edge_first holds states() + 1 entries. A reopening the search stopped before taking leads to
  // kNoNode and is no edge.
  std::vector<uint32_t> edge_first;
  std::vector<uint32_t> edge_to;

  // By block: some page read its bytes; some page gathered its choice list; and by place of that
  // list, whether some page offered it, and whether its condition held where six came first.
  std::vector<uint8_t> entered;
  std::vector<uint8_t> list_read;
  std::vector<std::vector<uint8_t>> offered;
  std::vector<std::vector<uint8_t>> crowded;

  size_t states() const { return parent.size(); }
};

Exploration Explore(const engine::Story& story, const NovelMap& map, const SearchLimits& limits);

// The buttons pressed from the first page to the state (0 for a reopening).
std::vector<uint8_t> RouteTo(const Exploration& exploration, uint32_t state);

}  // namespace kab::checker
