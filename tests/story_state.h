// story_state: the story state of a test written short: the flags that are set, the counters as one
// string, counters given by their first letters.
#pragma once

#include <string>
#include <vector>

#include "engine/story.h"

namespace kabtest {

inline std::vector<int> SetFlags(const kab::engine::NovelState& novel) {
  std::vector<int> set;
  for (int n = 1; n <= 999; ++n)
    if (novel.flags[size_t(n)]) set.push_back(n);
  return set;
}

inline std::string Counters(const kab::engine::NovelState& novel) {
  return std::string(novel.counters.begin(), novel.counters.end());
}

// The first letters of the counters, the rest at "A".
inline std::string CountersFrom(const std::string& first) { return first + std::string(26 - first.size(), 'A'); }

}  // namespace kabtest
