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
#include <memory>
#include <utility>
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

// The presses of the states first_state, first_state + 1, ... in turn: for each, the count of
// its targets, then the targets from the lowest up, the first as its distance from the state
// (zigzag: even up, odd down), each later one as its distance from the one before; every number
// is 7 bits a byte, the high bit set on all but the last byte. A level's states are numbered in a
// row, so a level is one run; its targets are mostly near, in the same level or the next, so an
// edge takes 2 to 3 bytes instead of 4.
// An array by state that grows without moving: pages of 64 Ki entries, so that growing never holds
// an old and a new copy at once, as a doubling vector does at its last doubling, and keeps at most
// one page unused.
template <class T>
class StateArray {
 public:
  static constexpr int kPageBits = 16;
  static constexpr size_t kPage = size_t(1) << kPageBits;

  T& operator[](size_t i) { return pages_[i >> kPageBits][i & (kPage - 1)]; }
  const T& operator[](size_t i) const { return pages_[i >> kPageBits][i & (kPage - 1)]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The memory held, for the benchmark's account.
  size_t capacity() const { return pages_.size() * kPage; }

  void resize(size_t size, T value = T()) {
    // Pages come uninitialized, so that the kernel gives a page of memory only when it is written.
    while (pages_.size() * kPage < size) pages_.emplace_back(new T[kPage]);
    for (size_t i = size_; i < size; ++i) (*this)[i] = value;
    size_ = size;
  }
  void push_back(T value) { resize(size_ + 1, value); }
  // Room up to size, the new entries unwritten: for callers that write each of them, on many
  // threads at once.
  // The pages are written here, once, on the calling thread: the kernel gives memory a page fault
  // at a time, and faults on many threads at once wait on each other in the kernel.
  void extend(size_t size) {
    while (pages_.size() * kPage < size) pages_.emplace_back(new T[kPage]());
    size_ = size;
  }

  bool operator==(const StateArray& other) const {
    if (size_ != other.size_) return false;
    for (size_t i = 0; i < size_; ++i)
      if (!((*this)[i] == other[i])) return false;
    return true;
  }

 private:
  std::vector<std::unique_ptr<T[]>> pages_;
  size_t size_ = 0;
};

struct EdgeRun {
  uint32_t first_state = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const EdgeRun&) const = default;
};

inline uint64_t GetVarint(const uint8_t*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= uint64_t(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

struct Exploration {
  bool complete = false;
  StopReason stop = StopReason::kNone;
  uint64_t edges = 0;
  double seconds = 0;
  int threads = 1;   // the most that read one level together
  int readings = 0;  // the latest reading in which a state was found
  Relevance relevance;

  // By state, in the order found; state 0 is the first page of a fresh slot.
  // A novel has fewer blocks than int16_t holds: the index is read with kReaderIndexCapacity.
  StateArray<uint32_t> parent;      // kNoNode for state 0
  StateArray<uint8_t> press;        // the button pressed on the parent's page; 0: the reopening
  StateArray<uint16_t> reading;     // 1 for the first
  StateArray<PageKind> kind;
  StateArray<int16_t> start_block;  // the block the state's page starts at, -1 for none
  StateArray<int16_t> stop_block;   // the block where the page stopped reading, -1 for none
  // Every press taken, packed a level at a time, and every reopening taken. Only the traps read
  // them, as a set, so a state's targets are kept sorted, not in the order of its buttons: then
  // each is a small step from the one before. Visit them with ForEachEdge.
  std::vector<EdgeRun> edge_runs;
  std::vector<std::pair<uint32_t, uint32_t>> reopening_edges;  // from, to

  // By block: some page read its bytes; some page gathered its choice list; and by place of that
  // list, whether some page offered it, and whether its condition held where six came first.
  std::vector<uint8_t> entered;
  std::vector<uint8_t> list_read;
  std::vector<std::vector<uint8_t>> offered;
  std::vector<std::vector<uint8_t>> crowded;

  size_t states() const { return parent.size(); }

  // visit(from, to) for every press and reopening taken, in no order that means anything.
  template <class Visit>
  void ForEachEdge(Visit visit) const {
    for (const EdgeRun& run : edge_runs) {
      const uint8_t* at = run.bytes.data();
      const uint8_t* end = at + run.bytes.size();
      for (uint32_t from = run.first_state; at < end; ++from) {
        uint64_t count = GetVarint(at);
        uint32_t to = from;
        for (uint64_t k = 0; k < count; ++k) {
          const uint64_t step = GetVarint(at);
          to = k == 0 ? uint32_t(int64_t(from) + ((step & 1) ? -int64_t(step >> 1) - 1 : int64_t(step >> 1)))
                      : uint32_t(to + step);
          visit(from, to);
        }
      }
    }
    for (const auto& [from, to] : reopening_edges) visit(from, to);
  }
};

Exploration Explore(const engine::Story& story, const NovelMap& map, const SearchLimits& limits);

// The buttons pressed from the first page to the state (0 for a reopening).
std::vector<uint8_t> RouteTo(const Exploration& exploration, uint32_t state);

}  // namespace kab::checker
