#include "checker/random_play.h"

#include "checker/play.h"
#include "engine/page.h"

namespace kab::checker {

namespace {

// splitmix64: the same seed gives the same routes on every platform and standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return size_t(Next() % n); }

 private:
  uint64_t state_;
};

}  // namespace

RandomPlay PlayRandomRoutes(const engine::Story& story, const NovelMap& map, int routes, uint64_t seed) {
  RandomPlay play;
  play.routes = routes;
  play.seed = seed;
  play.ending_routes.assign(map.blocks.size(), 0);
  play.entered.assign(map.blocks.size(), 0);
  Random random(seed);
  const engine::NovelState fresh = FreshSlotState(story, map);
  for (int route = 0; route < routes; ++route) {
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
