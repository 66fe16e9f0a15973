/*
 * Writes synthetic novel sources for measuring the checker. A Writer appends CR LF lines to one
 * string while a seeded generator picks kinds, conditions and targets, so the text for given
 * arguments depends on the number and order of the draws. GeneratePlantedNovel writes a segment's
 * blocks and the findings they must give in the same switch case, and the two have to change
 * together. Block names come from a letter and an index, which lets a choice name a block written
 * later.
 */
#include "bench/checker_novels.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "formats/random.h"

namespace kab {

namespace {

class Random : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

std::string Name(char kind, int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%05d", kind, n);
  return buffer;
}

std::string Flag(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%03d", n);
  return buffer;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Lines(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
      out_ += line;
      out_ += "\r\n";
    }
  }
  void Block(const std::string& name) { Lines({"", "#" + name}); }
  void Page(const std::string& name) { Lines({"page " + name + "."}); }
  void Choice(const std::string& condition, const std::string& caption, const std::string& target) {
    Lines({"?" + condition, caption, target});
  }

 private:
  std::string& out_;
};

// kPlants must stay last: it is the number of kinds, 8, and Below(kPlants) draws 0 to 7.
// Reordering the kinds changes the novel a seed gives.
enum Plant { kClean, kUnreachableEnding, kAddressError, kJumpError, kTrap, kNoWaitCycle, kCounter, kLate, kPlants };

// Flag 001 is the segment's own, set on its side path and cleared at the next entry; flag 002 is
// never set; counter K is set to B by counter segments; flags 501.. open the late endings, set
// by the final block, so they are kept into the second reading.
constexpr int kMaxLate = 5;

}  // namespace

// segments must be at least 1, since START leads to E00000, which the loop writes.
PlantedNovel GeneratePlantedNovel(int segments, unsigned seed) {
  PlantedNovel novel;
  Writer w(novel.source);
  Random random(seed);
  std::vector<std::string> body;
  int late = 0;
  w.Lines({"TITLE=planted faults", "#START", "page START.", "?END", Name('E', 0)});
  novel.blocks = 1;
  for (int i = 0; i < segments; ++i) {
    const std::string entry = Name('E', i);
    const std::string next = i + 1 < segments ? Name('E', i + 1) : "FINAL";
    Plant plant = Plant(random.Below(kPlants));
    // Only flags 501 to 505 are there for late endings, so a sixth late segment becomes a clean
    // one.
    if (plant == kLate && late == kMaxLate) plant = kClean;
    w.Block(entry);
    w.Lines({"!NOT001"});
    if (plant == kCounter) w.Lines({"!K0", "!K+"});
    w.Page(entry);
    // This open choice keeps the chain going past whatever is planted. It is also place 1, so the
    // choice a case adds below is place 2, the number used in the "never" lines.
    w.Choice("000", "go on", next);
    ++novel.blocks;
    std::vector<std::string>& truth = novel.truth;
    switch (plant) {
      case kClean: {
        const std::string side = Name('A', i), end = Name('X', i);
        w.Choice("000", "side", side);
        w.Lines({"?END"});
        w.Block(side);
        w.Lines({"!001"});
        w.Page(side);
        w.Choice("001", "end here", end);
        w.Choice("000", "back", next);
        w.Lines({"?END"});
        w.Block(end);
        w.Page(end);
        w.Lines({"/"});
        novel.blocks += 2;
        truth.push_back("ending " + end + " reachable 1");
        break;
      }
      case kUnreachableEnding: {
        const std::string end = Name('U', i);
        w.Choice("002", "locked", end);
        w.Lines({"?END"});
        w.Block(end);
        w.Page(end);
        w.Lines({"/"});
        novel.blocks += 1;
        truth.insert(truth.end(), {"ending " + end + " unreachable", "unreachable " + end, "never " + entry + " 2"});
        break;
      }
      case kAddressError:
        // No M block is written, so the choice leads nowhere and the fault is charged to the entry
        // that offers it.
        w.Choice("000", "nowhere", Name('M', i));
        w.Lines({"?END"});
        truth.push_back("dead " + entry + " address_error");
        break;
      case kJumpError: {
        const std::string hop = Name('N', i);
        w.Choice("000", "jump", hop);
        w.Lines({"?END"});
        w.Block(hop);
        // No G block is written either, but here the entry's choice works and the jump fails
        // inside the hop block, so the truth names the hop.
        w.Lines({"@NOWAIT", "?END", Name('G', i)});
        novel.blocks += 1;
        truth.push_back("dead " + hop + " jump_error");
        break;
      }
      case kTrap: {
        const std::string woods = Name('T', i), deep = Name('W', i);
        w.Choice("000", "woods", woods);
        w.Lines({"?END"});
        w.Block(woods);
        w.Page(woods);
        w.Lines({"?END", deep});
        w.Block(deep);
        w.Page(deep);
        w.Choice("000", "back", woods);
        w.Lines({"?END"});
        novel.blocks += 2;
        truth.push_back("dead " + woods + " no_way_out");
        break;
      }
      case kNoWaitCycle: {
        const std::string a = Name('C', i), b = Name('D', i);
        w.Choice("000", "spin", a);
        w.Lines({"?END"});
        w.Block(a);
        w.Lines({"@NOWAIT", "?END", b});
        w.Block(b);
        w.Lines({"@NOWAIT", "?END", a});
        novel.blocks += 2;
        truth.push_back("dead " + a + " nowait_cycle");
        break;
      }
      case kCounter: {
        const std::string high = Name('H', i);
        // The head has just put K at B, so a test for more than B fails, and the H block, offered
        // nowhere else, is unreachable.
        w.Choice("K>B", "high", high);
        w.Lines({"?END"});
        w.Block(high);
        w.Page(high);
        w.Lines({"?END", next});
        novel.blocks += 1;
        truth.insert(truth.end(), {"never " + entry + " 2", "unreachable " + high});
        break;
      }
      case kLate: {
        const std::string end = Name('L', i);
        // Closed in the first reading, since only FINAL sets the flag; open in the second, hence
        // "reachable 2".
        w.Choice(Flag(501 + late++), "later", end);
        w.Lines({"?END"});
        w.Block(end);
        w.Page(end);
        w.Lines({"/"});
        novel.blocks += 1;
        truth.push_back("ending " + end + " reachable 2");
        break;
      }
      case kPlants: break;
    }
  }
  w.Block("FINAL");
  for (int k = 0; k < late; ++k) w.Lines({"!" + Flag(501 + k)});
  w.Page("FINAL");
  w.Lines({"/"});
  ++novel.blocks;
  novel.truth.push_back("ending FINAL reachable 1");
  std::sort(novel.truth.begin(), novel.truth.end());
  return novel;
}

std::string GenerateLatticeNovel(int blocks, int flags) {
  blocks = std::clamp(blocks, 2, 6800);
  flags = std::clamp(flags, 1, 12);
  std::string source;
  Writer w(source);
  Random random(0x4C415454ull);
  w.Lines({"TITLE=lattice"});
  // Every 40th block is an end, offered by the block before it; the others chain on through their
  // first choice, and eleven more choices jump near and far under conditions on the flags.
  auto is_end = [&](int i) { return i % 40 == 39 || i == blocks - 1; };
  auto name = [](int i) { return i == 0 ? std::string("START") : Name('L', i); };
  // Steps over ends, which close a reading: in a 6800-block lattice, block 38 goes on to 40. The
  // search stops at the last block, so block 6798 goes on to that end.
  auto next_page = [&](int i) {
    int n = i + 1;
    while (n < blocks - 1 && is_end(n)) ++n;
    return n;
  };
  auto condition = [&] {
    // Both flags are drawn even when the shape uses one or none, so each call takes three draws.
    int a = 1 + random.Below(flags), b = 1 + random.Below(flags);
    switch (random.Below(4)) {
      case 0: return std::string("000");
      case 1: return Flag(a);
      case 2: return "NOT" + Flag(a);
      default: return Flag(a) + "NOT" + Flag(b);
    }
  };
  for (int i = 0; i < blocks; ++i) {
    w.Block(name(i));
    if (is_end(i)) {
      w.Page(name(i));
      w.Lines({"/"});
      continue;
    }
    // The toggled flag goes round with the block number: with 7 flags, block 6 toggles 007 and
    // block 7 toggles 001 again. Blocks times flag settings bounds their combinations: 6800 x 128
    // = 870,400 for 7 flags, 6800 x 4096 = 27,852,800 for 12.
    const std::string toggled = Flag(1 + i % flags);
    w.Lines({"!-" + toggled + "=" + toggled});
    w.Page(name(i));
    w.Lines({"The lattice goes on.", "Twelve ways lead from here."});
    w.Choice("000", "on", name(next_page(i)));
    int places = 1;
    if (is_end(i + 1)) {
      w.Choice("000", "end", name(i + 1));
      ++places;
    }
    for (; places < 12; ++places) {
      // Reaches from i - 50 to i + 199. Near both ends of the novel the clamp folds targets onto
      // the first or last block: at i = 0, 51 of the 250 possible draws give START.
      int target = std::clamp(i - 50 + random.Below(250), 0, blocks - 1);
      w.Choice(condition(), "way", name(target));
    }
    w.Lines({"?END"});
  }
  return source;
}

}  // namespace kab
