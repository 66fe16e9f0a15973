#include "checker/random_play.h"

#include <chrono>

#include "checker/play.h"
#include "engine/page.h"
#include "formats/random.h"

namespace kab::checker {

namespace {

class Random : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // n must not be zero; the caller draws only for pages that offer choices.
  size_t Below(size_t n) { return size_t(Next() % n); }
};

}  // namespace

RandomPlay PlayRandomRoutes(const engine::Story& story, const NovelMap& map, int routes, uint64_t seed,
                            double max_seconds) {
  RandomPlay play;
  play.asked = routes;
  play.seed = seed;
  play.ending_routes.assign(map.blocks.size(), 0);
  play.entered.assign(map.blocks.size(), 0);
  Random random(seed);
  const engine::NovelState fresh = FreshSlotState(story, map);
  const auto start = std::chrono::steady_clock::now();
  for (int route = 0; route < routes; ++route) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > max_seconds) {
      play.out_of_time = true;
      break;
    }
    ++play.routes;
    std::vector<uint8_t> ended(map.blocks.size(), 0);
    engine::NovelState state = fresh;
    int readings = 0;
    for (int pages = 0; pages < kMaxRandomPages; ++pages) {
      const engine::Page page = engine::RunPage(story, state);
      ++play.pages;
      const int block = PageBlock(story, map, page);
      MarkEntered(map, page, block, play.entered);
      const PageKind kind = ClassifyPage(page);
      if (kind == PageKind::kChoices) {
        state = AfterChoice(story, page, random.Below(page.choices.size()));
        continue;
      }
      if (kind != PageKind::kEnding) {
        ++play.stuck;
        break;
      }
      if (block >= 0 && !ended[size_t(block)]) {
        ended[size_t(block)] = 1;
        ++play.ending_routes[size_t(block)];
      }
      if (++readings == kRandomReadings) break;
      state = NextReading(story, page);
    }
  }
  return play;
}

}  // namespace kab::checker
