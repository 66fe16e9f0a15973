// random_play: routes chosen at random through the same engine, to compare with the exact search
// what random testing finds, and to have something when the search cannot close. A route starts
// at a fresh slot, presses a button drawn uniformly at each page, reopens the slot after an end,
// and stops at a dead end, after its third reading or after kMaxRandomPages pages.
#pragma once

#include <cstdint>
#include <vector>

#include "checker/novel_map.h"
#include "engine/story.h"

namespace kab::checker {

inline constexpr int kMaxRandomPages = 10000;
inline constexpr int kRandomReadings = 3;
// The most routes --random takes: a million routes of a large novel take minutes already.
inline constexpr int kMaxRandomRoutes = 1000000;

struct RandomPlay {
  int asked = 0;                    // the routes asked for
  int routes = 0;                   // the routes played: fewer when the time ran out
  bool out_of_time = false;
  uint64_t seed = 0;
  uint64_t pages = 0;
  int stuck = 0;                    // routes that stopped at a dead end
  std::vector<int> ending_routes;   // by block: routes that met its end record
  std::vector<uint8_t> entered;     // by block: some route's page read its bytes
};

// Stops after max_seconds (checked between routes), having played what it could.
RandomPlay PlayRandomRoutes(const engine::Story& story, const NovelMap& map, int routes, uint64_t seed,
                            double max_seconds);

}  // namespace kab::checker
