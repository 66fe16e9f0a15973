#include "checker/explore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <thread>

#include "engine/page.h"
#include "engine/reading.h"
#include "engine/texts.h"
#include "formats/block_index.h"

namespace kab::checker {

namespace {

// A state as bytes: the block offset the page starts at, in a novel with no-wait blocks the state
// whose buttons stay shown when this page is a no-wait chain that ends in "Jump address error."
// (kNoNode for any other page), then one bit per flag that matters, then one byte per counter that
// matters.
class StateCodec {
 public:
  StateCodec(const Relevance& relevance, bool no_wait)
      : flags_(relevance.flags),
        counters_(relevance.counters),
        flag_bytes_((flags_.size() + 7) / 8),
        buttons_bytes_(no_wait ? 4 : 0) {}

  size_t size() const { return 4 + buttons_bytes_ + flag_bytes_ + counters_.size(); }

  void Encode(int32_t offset, const engine::NovelState& state, uint8_t* out, uint32_t buttons = kNoNode) const {
    std::memcpy(out, &offset, 4);
    std::memcpy(out + 4, &buttons, buttons_bytes_);
    uint8_t* bits = out + 4 + buttons_bytes_;
    std::memset(bits, 0, flag_bytes_);
    for (size_t i = 0; i < flags_.size(); ++i)
      if (state.flags[size_t(flags_[i])]) bits[i / 8] = uint8_t(bits[i / 8] | (1u << (i % 8)));
    uint8_t* counters = bits + flag_bytes_;
    for (size_t i = 0; i < counters_.size(); ++i) counters[i] = uint8_t(state.counters[size_t(counters_[i])]);
  }

  // Only what matters is written: the rest of the state may hold anything, since no page reads it.
  uint32_t Buttons(const uint8_t* key) const {
    uint32_t buttons = kNoNode;
    std::memcpy(&buttons, key + 4, buttons_bytes_);
    return buttons;
  }

  void Decode(const uint8_t* key, engine::NovelState& state) const {
    std::memcpy(&state.current_offset, key, 4);
    if (state.current_offset < 0) state.current_offset = -1;
    const uint8_t* bits = key + 4 + buttons_bytes_;
    for (size_t i = 0; i < flags_.size(); ++i) state.flags[size_t(flags_[i])] = (bits[i / 8] >> (i % 8)) & 1u;
    const uint8_t* counters = bits + flag_bytes_;
    for (size_t i = 0; i < counters_.size(); ++i) state.counters[size_t(counters_[i])] = char(counters[i]);
  }

 private:
  std::vector<int> flags_;
  std::vector<int> counters_;
  size_t flag_bytes_;
  size_t buttons_bytes_;
};

bool HasNoWaitBlock(const NovelMap& map) {
  return std::any_of(map.blocks.begin(), map.blocks.end(), [](const MappedBlock& block) { return block.no_wait; });
}

uint32_t HashKey(const uint8_t* key, size_t size) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, key + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  uint64_t last = 0;
  std::memcpy(&last, key + i, size - i);
  h = (h ^ last) * 0x94D049BB133111EBull;
  return uint32_t(h ^ (h >> 32));
}

// Keys are mostly a few bytes (the offset and a byte of flags): compared here, not by a call to
// memcmp for each probe, which took a tenth of the search.
bool SameKey(const uint8_t* a, const uint8_t* b, size_t size) {
  if (size > 16) return std::memcmp(a, b, size) == 0;
  uint32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  if (x != y) return false;
  for (size_t i = 4; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The states found: their keys side by side in the order of their numbers, and open addressing
// over the numbers in shards chosen by the hash's top bits, so that threads insert into different
// shards at once. A slot holds only the number + 1 (0 is free), 4 bytes: a probe compares the key
// itself, a few bytes, and a shard that grows hashes its keys again.
constexpr int kShardBits = 6;
constexpr size_t kShards = size_t(1) << kShardBits;

// A shard's slots are found by the hash's low bits, never as many as 32 - kShardBits.
size_t ShardOf(uint32_t hash) { return size_t(hash >> (32 - kShardBits)); }

class StateTable {
 public:
  explicit StateTable(size_t key_size) : key_size_(key_size), shards_(kShards) {
    for (Shard& shard : shards_) shard.slots.resize(64);
  }

  uint32_t Find(const uint8_t* key, uint32_t hash) const {
    const Shard& shard = shards_[ShardOf(hash)];
    const size_t mask = shard.slots.size() - 1;
    for (size_t at = uint32_t(hash) & mask;; at = (at + 1) & mask) {
      const uint32_t slot = shard.slots[at];
      if (slot == 0) return kNoNode;
      if (SameKey(Key(slot - 1), key, key_size_)) return slot - 1;
    }
  }

  // A new state's number; its key is not in the table yet. Place puts it there.
  uint32_t Append(const uint8_t* key) {
    Extend(size_ + 1);
    SetKey(uint32_t(size_ - 1), key);
    return uint32_t(size_ - 1);
  }
  // Room for the keys of states numbered up to count, which threads then fill at once. The keys
  // are kept in pages, as the arrays by state, so that growing never copies them.
  void Extend(size_t count) {
    // Written once here, as StateArray::extend does, so that threads that fill the keys at once
    // take no page faults.
    while (key_pages_.size() << key_page_bits_ < count)
      key_pages_.emplace_back(new uint8_t[(size_t(1) << key_page_bits_) * key_size_]());
    size_ = count;
  }
  void SetKey(uint32_t number, const uint8_t* key) { std::memcpy(KeyAt(number), key, key_size_); }

  // Only one thread at a time places into a shard, and none finds while any places.
  void Place(uint32_t number, uint32_t hash) {
    Shard& shard = shards_[ShardOf(hash)];
    if (2 * (shard.count + 1) > shard.slots.size()) Grow(shard);
    PlaceIn(shard.slots, number + 1, uint32_t(hash));
    ++shard.count;
  }

  const uint8_t* Key(uint32_t number) const {
    return key_pages_[number >> key_page_bits_].get() + size_t(number & key_page_mask_) * key_size_;
  }
  size_t size() const { return size_; }

 private:
  struct Shard {
    std::vector<uint32_t> slots;
    size_t count = 0;
  };

  static void PlaceIn(std::vector<uint32_t>& slots, uint32_t slot, uint32_t short_hash) {
    const size_t mask = slots.size() - 1;
    size_t at = short_hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = slot;
  }

  void Grow(Shard& shard) const {
    std::vector<uint32_t> slots(shard.slots.size() * 2);
    for (const uint32_t slot : shard.slots)
      if (slot != 0) PlaceIn(slots, slot, uint32_t(HashKey(Key(slot - 1), key_size_)));
    shard.slots = std::move(slots);
  }

  // Keys a page: a power of two, so many that a page holds about 256 KiB, at most 64 Ki: a novel
  // with a thousand flags has keys of over a hundred bytes.
  static int KeyPageBits(size_t key_size) {
    int bits = 16;
    while (bits > 0 && (size_t(1) << bits) * key_size > (size_t(256) << 10)) --bits;
    return bits;
  }
  uint8_t* KeyAt(uint32_t number) {
    return key_pages_[number >> key_page_bits_].get() + size_t(number & key_page_mask_) * key_size_;
  }

  size_t key_size_;
  int key_page_bits_ = KeyPageBits(key_size_);
  uint32_t key_page_mask_ = (uint32_t(1) << key_page_bits_) - 1;
  size_t size_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> key_pages_;
  std::vector<Shard> shards_;
};

size_t VarintSize(uint64_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

uint8_t* PutVarint(uint8_t* at, uint64_t value) {
  for (; value >= 0x80; value >>= 7) *at++ = uint8_t(value | 0x80);
  *at++ = uint8_t(value);
  return at;
}

uint64_t Zigzag(uint32_t from, uint32_t to) {
  return to >= from ? uint64_t(to - from) << 1 : (uint64_t(from - to - 1) << 1) | 1;
}

// A state's record in its level's run (EdgeRun): the targets are sorted here.
size_t TargetsSize(uint32_t from, std::vector<uint32_t>& targets) {
  std::sort(targets.begin(), targets.end());
  size_t size = VarintSize(targets.size());
  for (size_t k = 0; k < targets.size(); ++k)
    size += VarintSize(k == 0 ? Zigzag(from, targets[0]) : targets[k] - targets[k - 1]);
  return size;
}

uint8_t* PutTargets(uint8_t* at, uint32_t from, std::vector<uint32_t>& targets) {
  std::sort(targets.begin(), targets.end());
  at = PutVarint(at, targets.size());
  for (size_t k = 0; k < targets.size(); ++k)
    at = PutVarint(at, k == 0 ? Zigzag(from, targets[0]) : targets[k] - targets[k - 1]);
  return at;
}

void AppendTargets(std::vector<uint8_t>& out, uint32_t from, std::vector<uint32_t>& targets) {
  const size_t at = out.size();
  out.resize(at + TargetsSize(from, targets));
  PutTargets(out.data() + at, from, targets);
}

using Span = std::span<const uint32_t>;

// Levels smaller than this are read on one thread: starting threads would cost more.
constexpr size_t kParallelLevel = 512;
constexpr size_t kChunkStates = 32;
// A level is read and merged a piece at a time, so that what is kept of it between the two is a
// piece's: one chunk on one thread, this many states on many. Merged in order, pieces number the
// states as one pass over the level would.
constexpr size_t kParallelPiece = 16384;
constexpr size_t kSmallRun = 64 * 1024;

class Search {
 public:
  Search(const engine::Story& story, const NovelMap& map, const SearchLimits& limits)
      : story_(story),
        map_(map),
        limits_(limits),
        relevance_(FindRelevantVariables(story, map)),
        codec_(relevance_, HasNoWaitBlock(map)),
        table_(codec_.size()),
        fresh_(FreshSlotState(story, map)) {
    out_.relevance = relevance_;
    place_first_.push_back(0);
    for (const MappedBlock& block : map.blocks) place_first_.push_back(place_first_.back() + block.choices.size());
    static_assert(kReaderIndexCapacity <= INT16_MAX, "a state's blocks are kept as int16_t");
    if (map.blocks.size() > size_t(INT16_MAX)) throw std::invalid_argument("more blocks than an index holds");
    int threads = limits.threads > 0 ? limits.threads : int(std::thread::hardware_concurrency());
    workers_.resize(size_t(std::max(1, threads)));
    for (Worker& worker : workers_) {
      worker.scratch = fresh_;
      worker.key.resize(codec_.size());
      worker.entered.assign(map.blocks.size(), 0);
      worker.list_read.assign(map.blocks.size(), 0);
      worker.offered.assign(place_first_.back(), 0);
      worker.crowded.assign(place_first_.back(), 0);
    }
  }

  ~Search() {
    closing_ = true;
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& thread : pool_) thread.join();
  }

  Exploration Run();

 private:
  struct Successor {
    uint32_t hash;
    uint32_t from;
    // The state's number when an earlier level found it; for a new pressed state, the number the
    // merge gave it; kNoNode before the merge and when the bound refused it.
    uint32_t known;
    uint32_t key_at;  // in the chunk's keys
    uint8_t press;    // 0: the reopening after an end
    // A new state met again in the piece, once its first meetings are found: it needs its key
    // and hash no more, and holds where it was first met instead, the chunk in key_at and the
    // place there in hash. 20 bytes a successor, not 32: a piece holds some 5 for each state.
    bool repeat = false;
  };
  struct Chunk {
    std::vector<uint8_t> keys;
    std::vector<Successor> successors;
    // The successors that are new pressed states, by shard and in order within a shard: those of
    // shard s are by_shard[shard_begin[s]] up to by_shard[shard_begin[s + 1]]. One list sorted
    // by counting, not a list per shard: a level has tens of thousands of chunks.
    std::vector<uint32_t> by_shard;
    std::array<uint32_t, kShards + 1> shard_begin{};
    bool done = false;
    // The merge's counts: first meetings of new states, edges taken and the bytes of their
    // targets, and where the firsts and the bytes begin among the level's; the reopenings met,
    // as their successors' places.
    uint32_t firsts = 0, taken = 0;
    size_t edge_bytes = 0;
    size_t first_base = 0, edge_base = 0;
    std::vector<uint32_t> reopenings;
  };
  // A successor by its chunk and its place there.
  struct Met {
    uint32_t chunk;
    uint32_t index;
  };
  // One shard's new states of a level: the first meeting of each, in order, and a set over them.
  struct ShardLevel {
    std::vector<Met> firsts;
    std::vector<uint32_t> set;  // 1 + the place in firsts, 0 when free
  };
  struct Worker {
    engine::NovelState scratch;
    std::vector<uint8_t> key;
    std::vector<uint8_t> entered, list_read;
    // By place of a choice list, every list's places in a row from place_first_[block] on: one
    // array, not one a block, since every worker holds its own.
    std::vector<uint8_t> offered, crowded;
  };
  // A first state of the next reading, waiting for its turn among the states as far from the start.
  struct Reopening {
    uint32_t from;
    uint32_t distance;
    uint32_t hash;
    size_t key_at;
  };

  uint32_t Add(const uint8_t* key, uint32_t hash, uint32_t parent, uint8_t press, bool& inserted);
  // States are expanded and their successors merged in the order of their numbers, so the edges
  // come grouped by the state they leave.
  void ExpandLevel(Span level, bool parallel);
  // A level read on one thread is merged in one pass, as it is met; a large one read on many in
  // steps that each run on all of them. Both number the new states in the same order.
  void MergeInOrder(Span level, uint32_t distance, std::vector<uint32_t>& next_level,
                    std::vector<Reopening>& later, std::vector<uint8_t>& later_keys);
  // visit(state, targets) for each state of chunk c of the level, in order, with the states its
  // successors are known to lead to: reopenings and states the bound refused left out.
  template <class Visit>
  void ForEachStateTargets(Span level, size_t c, Visit visit) {
    const Chunk& chunk = chunks_[c];
    std::vector<uint32_t> targets;
    size_t next = 0;
    const size_t end = std::min(level.size(), (c + 1) * kChunkStates);
    for (size_t i = c * kChunkStates; i < end; ++i) {
      targets.clear();
      for (; chunk.done && next < chunk.successors.size() && chunk.successors[next].from == level[i]; ++next)
        if (chunk.successors[next].known != kNoNode) targets.push_back(chunk.successors[next].known);
      visit(level[i], targets);
    }
  }
  void MergeLevel(Span level, uint32_t distance, std::vector<uint32_t>& next_level,
                  std::vector<Reopening>& later, std::vector<uint8_t>& later_keys);
  void FindFirstMeetings(size_t shard);
  static void SortByShard(Chunk& chunk);
  void NumberFirstMeetings(Chunk& chunk, size_t first_number, size_t end_number);
  void LayEdges(Span level, size_t c, uint8_t* run);
  // Room for the records of the piece's states, size bytes: at the end of the last run while it
  // is small, so that a novel of many small levels keeps few runs; a run is cut to its size when
  // the next begins, so that none keeps room it grew by doubling.
  uint8_t* RunBytes(Span level, size_t size) {
    std::vector<EdgeRun>& runs = out_.edge_runs;
    if (runs.empty() || runs.back().bytes.size() >= kSmallRun || level.front() != run_end_) {
      if (!runs.empty()) runs.back().bytes.shrink_to_fit();
      runs.push_back({level.front(), {}});
    }
    run_end_ = level.back() + 1;
    std::vector<uint8_t>& bytes = runs.back().bytes;
    const size_t at = bytes.size();
    bytes.resize(at + size);
    return bytes.data() + at;
  }
  // Runs job(i) for every i below count, on every worker when parallel.
  void ForEach(bool parallel, size_t count, const std::function<void(size_t)>& job);
  uint32_t NewState(const uint8_t* key, uint32_t parent, uint8_t press);
  // Runs job on the workers whose threads come to it before the calling thread, which takes the
  // first, has run out of work: job must take its work from a shared count. The other threads are
  // started at the first level that needs them and wait between levels.
  void RunOnAllWorkers(const std::function<void(Worker&)>& job);
  void PoolThread(size_t w);
  void Expand(uint32_t state, Worker& worker, Chunk& chunk);
  void AddSuccessor(Worker& worker, Chunk& chunk, uint32_t from, uint8_t press, int32_t offset,
                    const engine::NovelState& state, uint32_t buttons = kNoNode);
  void AddPresses(Worker& worker, Chunk& chunk, uint32_t from, const engine::Page& buttons_page, int buttons_block,
                  uint32_t buttons, const engine::NovelState& state);
  void Cover(Worker& worker, const engine::Page& page, int stop);
  bool ChainRepeats(const engine::Page& page) const;
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  bool OutOfTime() const { return Elapsed() > limits_.max_seconds; }

  const engine::Story& story_;
  const NovelMap& map_;
  const SearchLimits& limits_;
  Relevance relevance_;
  StateCodec codec_;
  StateTable table_;
  engine::NovelState fresh_;
  std::vector<size_t> place_first_;  // by block, and one past the last
  Exploration out_;
  std::vector<Worker> workers_;
  std::vector<Chunk> chunks_;
  size_t chunk_count_ = 0;  // the chunks of the level under way
  // By chunk, its first meetings: counted as the shards find them, so that no step of its own
  // waits on all workers to count them.
  std::vector<std::atomic<uint32_t>> chunk_firsts_ =
      std::vector<std::atomic<uint32_t>>((kParallelPiece + kChunkStates - 1) / kChunkStates);
  bool sharded_ = false;    // its new states are listed by shard, for a merge on all workers
  std::vector<ShardLevel> shard_levels_ = std::vector<ShardLevel>(kShards);
  std::atomic<bool> stopped_{false};
  // The bound refused a state: the search stops once the level under way is read, as a whole
  // level read before its merge would be.
  bool full_ = false;
  std::vector<std::thread> pool_;
  // The pool is handed a job with atomics, not a mutex: a piece's merge hands out several jobs of
  // a fraction of a millisecond each, and threads waking one by one through a mutex took longer
  // than the work.
  std::atomic<uint64_t> generation_{0};  // one more for each job handed out
  std::atomic<int> running_{0};          // pool threads that joined the job and are still at it
  std::atomic<bool> open_{false};        // a job is handed out and threads may still join it
  std::atomic<bool> closing_{false};
  std::atomic<const std::function<void(Worker&)>*> job_{nullptr};
  std::vector<std::exception_ptr> failures_;
  std::vector<uint8_t> edge_scratch_;  // a level's records while one thread merges it
  uint32_t run_end_ = 0;               // the state after the last with a record
  uint16_t reading_ = 1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

uint32_t Search::NewState(const uint8_t* key, uint32_t parent, uint8_t press) {
  const uint32_t number = table_.Append(key);
  out_.parent.push_back(parent);
  out_.press.push_back(press);
  out_.reading.push_back(reading_);
  out_.readings = reading_;
  out_.kind.push_back(PageKind::kUnexpanded);
  out_.start_block.push_back(-1);
  out_.stop_block.push_back(-1);
  return number;
}

uint32_t Search::Add(const uint8_t* key, uint32_t hash, uint32_t parent, uint8_t press, bool& inserted) {
  inserted = false;
  uint32_t number = table_.Find(key, hash);
  // At the bound a state already found is still found: only new ones are refused.
  if (number == kNoNode && table_.size() < limits_.max_states) {
    number = NewState(key, parent, press);
    table_.Place(number, hash);
    inserted = true;
  }
  if (number == kNoNode) {
    out_.stop = StopReason::kStates;
    full_ = true;
    return kNoNode;
  }
  if (parent != kNoNode) ++out_.edges;
  return number;
}

void Search::Cover(Worker& worker, const engine::Page& page, int stop) {
  MarkEntered(map_, page, stop, worker.entered);
  if (stop < 0 || !engine::ReadWholeList(page)) return;
  worker.list_read[size_t(stop)] = 1;
  uint8_t* offered = worker.offered.data() + place_first_[size_t(stop)];
  const size_t list_size = place_first_[size_t(stop) + 1] - place_first_[size_t(stop)];
  for (int place : page.choice_places)
    if (place >= 1 && size_t(place) <= list_size) offered[size_t(place - 1)] = 1;
  // Six choices gathered end the list: a later place whose condition holds was crowded out.
  const std::vector<ChoicePlace>& places = map_.blocks[size_t(stop)].choices;
  if (page.choices.size() < size_t(engine::kButtonCount)) return;
  for (size_t p = size_t(page.choice_places.back()); p < places.size(); ++p) {
    try {
      if (engine::EvaluateCondition(page.state, places[p].condition)) worker.crowded[place_first_[size_t(stop)] + p] = 1;
    } catch (const std::exception&) {
      // A condition that cannot be read is never offered either; the page that reads it says why.
    }
  }
}

void Search::AddSuccessor(Worker& worker, Chunk& chunk, uint32_t from, uint8_t press, int32_t offset,
                          const engine::NovelState& state, uint32_t buttons) {
  codec_.Encode(offset, state, worker.key.data(), buttons);
  const uint32_t hash = HashKey(worker.key.data(), worker.key.size());
  // Most presses lead to states found before; looking them up here, while no thread changes the
  // table, leaves the merge of a level, which runs on one thread, only the new ones.
  const uint32_t known = table_.Find(worker.key.data(), hash);
  size_t at = chunk.keys.size();
  if (known == kNoNode) chunk.keys.insert(chunk.keys.end(), worker.key.begin(), worker.key.end());
  chunk.successors.push_back({hash, from, known, uint32_t(at), press});
}

// Chains whose cut states are read on this many times without a state repeating are called cut,
// not proven to go round: each reading on costs as many hops as the reader follows.
constexpr int kChainRoundsRead = 64;

// The reader cuts a no-wait chain at its bound of hops; it goes round only where a state repeats.
// The engine's page holds the state where it cut, and a page run from there reads on where the chain
// would: a cut state met again (with what matters, as the table keys it) is a cycle, and a page that
// ends otherwise shows the chain was only long. A chain is a function of its state, so its cut
// states repeat whenever the chain goes round.
bool Search::ChainRepeats(const engine::Page& page) const {
  std::set<std::vector<uint8_t>> cuts;
  std::vector<uint8_t> key(codec_.size());
  engine::NovelState state = page.state;
  for (int round = 0; round < kChainRoundsRead; ++round) {
    codec_.Encode(state.current_offset, state, key.data());
    if (!cuts.insert(key).second) return true;
    engine::Page on = engine::RunPage(story_, state);
    if (ClassifyPage(on) != PageKind::kNoWaitBound) return false;
    state = std::move(on.state);
  }
  return false;
}

void Search::Expand(uint32_t state, Worker& worker, Chunk& chunk) {
  codec_.Decode(table_.Key(state), worker.scratch);
  const engine::Page page = engine::RunPage(story_, worker.scratch);
  PageKind kind = ClassifyPage(page);
  if (kind == PageKind::kNoWaitBound && ChainRepeats(page)) kind = PageKind::kNoWaitCycle;
  const int stop = PageBlock(story_, map_, page);
  out_.kind[state] = kind;
  out_.start_block[state] =
      int16_t(worker.scratch.current_offset < 0 ? -1 : map_.BlockAt(worker.scratch.current_offset));
  out_.stop_block[state] = int16_t(stop);
  Cover(worker, page, stop);

  const uint32_t buttons = codec_.Buttons(table_.Key(state));
  if (kind == PageKind::kChoices) {
    AddPresses(worker, chunk, state, page, stop, state, page.state);
  } else if (!engine::ShowsOwnButtons(page) && buttons != kNoNode) {
    // A no-wait chain that breaks shows no page of its own: the buttons of the page before stay,
    // and a press on one follows it with the state the chain left.
    engine::NovelState shown = worker.scratch;
    codec_.Decode(table_.Key(buttons), shown);
    const engine::Page buttons_page = engine::RunPage(story_, shown);
    AddPresses(worker, chunk, state, buttons_page, out_.stop_block[buttons], buttons, engine::StateAfter(story_, page));
  } else if (kind == PageKind::kEnding) {
    engine::NovelState next = NextReading(story_, page);
    AddSuccessor(worker, chunk, state, 0, next.current_offset, next);
  }
}

// The presses on the buttons of buttons_page, shown from state from with the story state given. A
// press that starts a no-wait chain that breaks keeps these buttons shown: that state is keyed with
// the state whose page they are, since the same chain from another page leaves other buttons.
void Search::AddPresses(Worker& worker, Chunk& chunk, uint32_t from, const engine::Page& buttons_page,
                        int buttons_block, uint32_t buttons, const engine::NovelState& state) {
  for (size_t k = 0; k < buttons_page.choices.size(); ++k) {
    int32_t offset = engine::ChoiceOffset(story_, buttons_page.choices[k]);
    // A choice naming no block leads to offset -1 from any page; keyed by the page's block,
    // each such choice is met and reported, not only the first in the novel.
    if (offset < 0) offset = -2 - buttons_block;
    uint32_t kept = kNoNode;
    if (offset >= 0) {
      const int block = map_.BlockStartingAt(offset);
      if (block >= 0 && map_.blocks[size_t(block)].no_wait) {
        engine::NovelState next = state;
        engine::FollowChoice(story_, next, buttons_page.choices[k]);
        if (!engine::ShowsOwnButtons(engine::RunPage(story_, next))) kept = buttons;
      }
    }
    AddSuccessor(worker, chunk, from, uint8_t(buttons_page.choices[k].button), offset, state, kept);
  }
}

void Search::ExpandLevel(Span level, bool parallel) {
  const size_t count = (level.size() + kChunkStates - 1) / kChunkStates;
  if (chunks_.size() < count) chunks_.resize(count);
  chunk_count_ = count;
  sharded_ = parallel;
  for (size_t c = 0; c < count; ++c) {
    chunks_[c].keys.clear();
    chunks_[c].successors.clear();
    chunks_[c].done = false;
    chunk_firsts_[c].store(0, std::memory_order_relaxed);
  }
  std::atomic<size_t> next{0};
  auto work = [&](Worker& worker) {
    for (size_t c; (c = next.fetch_add(1)) < count;) {
      if (stopped_ || OutOfTime()) {
        if (!stopped_.exchange(true) && !full_) out_.stop = StopReason::kTime;
        return;
      }
      const size_t end = std::min(level.size(), (c + 1) * kChunkStates);
      for (size_t i = c * kChunkStates; i < end; ++i) Expand(level[i], worker, chunks_[c]);
      if (sharded_) SortByShard(chunks_[c]);
      chunks_[c].done = true;
    }
  };
  if (!parallel) {
    work(workers_[0]);
    return;
  }
  out_.threads = int(workers_.size());
  RunOnAllWorkers(work);
}

// Spins this many times for the next job before it sleeps: the steps of a merge follow each
// other within microseconds, and a thread that slept takes tens of them to wake.
constexpr int kPoolSpins = 4000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

void Search::PoolThread(size_t w) {
  uint64_t seen = 0;
  for (;;) {
    uint64_t now = generation_.load();
    for (int spin = 0; now == seen && spin < kPoolSpins; ++spin, now = generation_.load()) Pause();
    if (now == seen) {
      generation_.wait(seen);
      continue;
    }
    seen = now;
    if (closing_) return;
    // Joined before it looks whether the job is still open, so that the calling thread, which
    // closes it before it waits for the joined, never leaves one at a job it has ended.
    running_.fetch_add(1);
    if (open_) {
      try {
        (*job_.load())(workers_[w]);
      } catch (...) {
        failures_[w] = std::current_exception();
        stopped_ = true;
      }
    }
    if (running_.fetch_sub(1) == 1) running_.notify_all();
  }
}

void Search::RunOnAllWorkers(const std::function<void(Worker&)>& job) {
  if (pool_.empty()) {
    failures_.assign(workers_.size(), nullptr);
    for (size_t w = 1; w < workers_.size(); ++w) pool_.emplace_back([this, w] { PoolThread(w); });
  }
  job_ = &job;
  open_ = true;
  generation_.fetch_add(1);
  generation_.notify_all();
  try {
    job(workers_[0]);
  } catch (...) {
    failures_[0] = std::current_exception();
    stopped_ = true;
  }
  // Every job takes its work a piece at a time from a shared count, so that once the calling
  // thread finds none left, only the threads that joined need be waited for: on a busy machine a
  // thread the kernel has not run yet would hold up every step by a time slice.
  open_ = false;
  for (int joined; (joined = running_.load()) != 0;) running_.wait(joined);
  for (const std::exception_ptr& failure : failures_)
    if (failure) std::rethrow_exception(failure);
}

// The states a level found anew are numbered as one thread would number them, meeting the
// successors in order: a shard at a time, on all workers, each new state's first meeting is found;
// then one pass in order numbers the first meetings and lays down the edges; then the shards
// take their new states, again on all workers.
void Search::SortByShard(Chunk& chunk) {
  std::array<uint32_t, kShards + 1> begin{};
  for (const Successor& s : chunk.successors)
    if (s.known == kNoNode && s.press != 0) ++begin[ShardOf(s.hash) + 1];
  for (size_t shard = 0; shard < kShards; ++shard) begin[shard + 1] += begin[shard];
  chunk.shard_begin = begin;
  chunk.by_shard.resize(begin[kShards]);
  for (uint32_t i = 0; i < chunk.successors.size(); ++i) {
    const Successor& s = chunk.successors[i];
    if (s.known == kNoNode && s.press != 0) chunk.by_shard[begin[ShardOf(s.hash)]++] = i;
  }
}

void Search::FindFirstMeetings(size_t shard) {
  ShardLevel& here = shard_levels_[shard];
  here.firsts.clear();
  size_t count = 0;
  for (size_t c = 0; c < chunk_count_; ++c)
    if (chunks_[c].done) count += chunks_[c].shard_begin[shard + 1] - chunks_[c].shard_begin[shard];
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  here.set.assign(slots, 0);
  const size_t mask = slots - 1;
  const size_t key_size = codec_.size();
  for (uint32_t c = 0; c < chunk_count_; ++c) {
    Chunk& chunk = chunks_[c];
    if (!chunk.done) continue;
    for (uint32_t k = chunk.shard_begin[shard]; k < chunk.shard_begin[shard + 1]; ++k) {
      const uint32_t i = chunk.by_shard[k];
      Successor& s = chunk.successors[i];
      const uint8_t* key = chunk.keys.data() + s.key_at;
      s.repeat = false;
      for (size_t at = uint32_t(s.hash) & mask;; at = (at + 1) & mask) {
        const uint32_t held = here.set[at];
        if (held == 0) {
          here.set[at] = uint32_t(here.firsts.size() + 1);
          here.firsts.push_back({c, i});
          chunk_firsts_[c].fetch_add(1, std::memory_order_relaxed);
          break;
        }
        const Met first = here.firsts[held - 1];
        const Chunk& first_chunk = chunks_[first.chunk];
        const Successor& f = first_chunk.successors[first.index];
        if (f.hash == s.hash && SameKey(first_chunk.keys.data() + f.key_at, key, key_size)) {
          s.repeat = true;
          s.key_at = first.chunk;
          s.hash = first.index;
          break;
        }
      }
    }
  }
}

void Search::ForEach(bool parallel, size_t count, const std::function<void(size_t)>& job) {
  if (!parallel) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  RunOnAllWorkers([&](Worker&) {
    for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
  });
}

// The chunk's first meetings take the numbers from first_number on, in order; those at end_number
// and after are refused by the bound and keep kNoNode.
void Search::NumberFirstMeetings(Chunk& chunk, size_t first_number, size_t end_number) {
  size_t number = first_number;
  for (Successor& s : chunk.successors) {
    if (s.known != kNoNode || s.press == 0 || s.repeat) continue;
    if (number >= end_number) return;
    s.known = uint32_t(number++);
    out_.parent[s.known] = s.from;
    out_.press[s.known] = s.press;
    out_.reading[s.known] = reading_;
    out_.kind[s.known] = PageKind::kUnexpanded;
    out_.start_block[s.known] = -1;
    out_.stop_block[s.known] = -1;
    table_.SetKey(s.known, chunk.keys.data() + s.key_at);
  }
}

// The chunk's states' records, from its place in the level's run on.
void Search::LayEdges(Span level, size_t c, uint8_t* run) {
  uint8_t* at = run + chunks_[c].edge_base;
  ForEachStateTargets(level, c, [&](uint32_t state, std::vector<uint32_t>& targets) { at = PutTargets(at, state, targets); });
}

void Search::MergeInOrder(Span level, uint32_t distance, std::vector<uint32_t>& next_level,
                          std::vector<Reopening>& later, std::vector<uint8_t>& later_keys) {
  edge_scratch_.clear();
  std::vector<uint32_t> targets;
  bool inserted = false;
  for (size_t c = 0; c < chunk_count_; ++c) {
    Chunk& chunk = chunks_[c];
    size_t next = 0;
    const size_t end = std::min(level.size(), (c + 1) * kChunkStates);
    for (size_t i = c * kChunkStates; i < end; ++i) {
      targets.clear();
      for (; chunk.done && next < chunk.successors.size() && chunk.successors[next].from == level[i]; ++next) {
        const Successor& s = chunk.successors[next];
        if (s.known != kNoNode) {
          ++out_.edges;
          targets.push_back(s.known);
          continue;
        }
        const uint8_t* successor_key = chunk.keys.data() + s.key_at;
        if (s.press == 0) {
          later.push_back({s.from, distance + 1, s.hash, later_keys.size()});
          later_keys.insert(later_keys.end(), successor_key, successor_key + codec_.size());
          continue;
        }
        const uint32_t number = Add(successor_key, s.hash, s.from, s.press, inserted);
        if (number != kNoNode) targets.push_back(number);
        if (inserted) next_level.push_back(number);
      }
      AppendTargets(edge_scratch_, level[i], targets);
    }
    chunk.done = false;
  }
  std::memcpy(RunBytes(level, edge_scratch_.size()), edge_scratch_.data(), edge_scratch_.size());
}

// Every step but the last runs on all workers for a large level: the first meetings, shard by
// shard; their numbers, chunk by chunk, from the counts before each chunk; the edges, chunk by
// chunk, likewise; the new states into their shards. The reopenings, few, are kept in order last.
void Search::MergeLevel(Span level, uint32_t distance, std::vector<uint32_t>& next_level,
                        std::vector<Reopening>& later, std::vector<uint8_t>& later_keys) {
  const bool parallel = sharded_;
  if (!parallel) {
    MergeInOrder(level, distance, next_level, later, later_keys);
    return;
  }
  ForEach(parallel, kShards, [&](size_t shard) { FindFirstMeetings(shard); });

  const size_t before = table_.size();
  size_t firsts = 0;
  for (size_t c = 0; c < chunk_count_; ++c) {
    chunks_[c].first_base = before + firsts;
    firsts += chunk_firsts_[c].load(std::memory_order_relaxed);
  }
  // At the bound a state already found is still found: only new ones are refused.
  const size_t room = before < limits_.max_states ? size_t(limits_.max_states - before) : 0;
  const size_t taken = std::min(firsts, room);
  if (taken < firsts) {
    out_.stop = StopReason::kStates;
    full_ = true;
  }
  const size_t after = before + taken;
  // Room only: each new state's entries are written where it is numbered, on all workers.
  table_.Extend(after);
  out_.parent.extend(after);
  out_.press.extend(after);
  out_.reading.extend(after);
  out_.kind.extend(after);
  out_.start_block.extend(after);
  out_.stop_block.extend(after);
  if (taken > 0) out_.readings = reading_;
  for (size_t i = 0; i < taken; ++i) next_level.push_back(uint32_t(before + i));

  ForEach(parallel, chunk_count_, [&](size_t c) {
    Chunk& chunk = chunks_[c];
    if (chunk.done) NumberFirstMeetings(chunk, chunk.first_base, after);
  });
  // A state met again takes its first meeting's number, or none when the bound refused that one;
  // a reopening's edge counts once it is taken.
  ForEach(parallel, chunk_count_, [&](size_t c) {
    Chunk& chunk = chunks_[c];
    chunk.taken = 0;
    chunk.edge_bytes = 0;
    chunk.reopenings.clear();
    if (chunk.done) {
      for (uint32_t i = 0; i < chunk.successors.size(); ++i) {
        Successor& s = chunk.successors[i];
        if (s.known == kNoNode && s.press != 0 && s.repeat) s.known = chunks_[s.key_at].successors[s.hash].known;
        if (s.known != kNoNode) {
          ++chunk.taken;
        } else if (s.press == 0) {
          chunk.reopenings.push_back(i);
        }
      }
    }
    ForEachStateTargets(level, c, [&](uint32_t state, std::vector<uint32_t>& targets) {
      chunk.edge_bytes += TargetsSize(state, targets);
    });
  });
  size_t edge_bytes = 0;
  for (size_t c = 0; c < chunk_count_; ++c) {
    chunks_[c].edge_base = edge_bytes;
    edge_bytes += chunks_[c].edge_bytes;
    out_.edges += chunks_[c].taken;
  }
  uint8_t* run = RunBytes(level, edge_bytes);
  // The edges by chunk and the new states into their shards, in one step: neither reads what the
  // other writes.
  ForEach(parallel, chunk_count_ + kShards, [&](size_t job) {
    if (job < chunk_count_) {
      LayEdges(level, job, run);
      return;
    }
    for (const Met& first : shard_levels_[job - chunk_count_].firsts) {
      const Successor& s = chunks_[first.chunk].successors[first.index];
      if (s.known != kNoNode) table_.Place(s.known, s.hash);
    }
  });
  for (size_t c = 0; c < chunk_count_; ++c) {
    Chunk& chunk = chunks_[c];
    for (const uint32_t index : chunk.reopenings) {
      const Successor& s = chunk.successors[index];
      const uint8_t* key = chunk.keys.data() + s.key_at;
      later.push_back({s.from, distance + 1, s.hash, later_keys.size()});
      later_keys.insert(later_keys.end(), key, key + codec_.size());
    }
    chunk.done = false;
  }
}

Exploration Search::Run() {
  std::vector<uint8_t> key(codec_.size());
  codec_.Encode(fresh_.current_offset, fresh_, key.data());
  bool inserted = false;
  Add(key.data(), HashKey(key.data(), key.size()), kNoNode, 0, inserted);

  std::vector<uint32_t> level{0}, next_level;
  // The first states of this reading and of the next, in the order of their distance.
  std::vector<Reopening> reopenings, later;
  std::vector<uint8_t> reopening_keys, later_keys;
  size_t next_reopening = 0;
  uint32_t distance = 0;

  while (!stopped_) {
    if (level.empty()) {
      if (next_reopening == reopenings.size()) {
        if (later.empty()) {
          out_.complete = true;
          break;
        }
        if (reading_ == UINT16_MAX) {
          out_.stop = StopReason::kStates;
          break;
        }
        reopenings.swap(later);
        reopening_keys.swap(later_keys);
        later.clear();
        later_keys.clear();
        next_reopening = 0;
        ++reading_;
      }
      distance = reopenings[next_reopening].distance;
    }
    for (; next_reopening < reopenings.size() && reopenings[next_reopening].distance == distance; ++next_reopening) {
      const Reopening& r = reopenings[next_reopening];
      uint32_t number = Add(reopening_keys.data() + r.key_at, r.hash, r.from, 0, inserted);
      if (number != kNoNode) out_.reopening_edges.push_back({r.from, number});
      if (inserted) level.push_back(number);
    }
    if (full_) stopped_ = true;
    if (level.empty() || stopped_) continue;
    if (OutOfTime()) {
      out_.stop = StopReason::kTime;
      break;
    }

    const bool parallel = workers_.size() > 1 && level.size() >= kParallelLevel;
    const size_t piece = parallel ? kParallelPiece : kChunkStates;
    next_level.clear();
    for (size_t begin = 0; begin < level.size() && !stopped_; begin += piece) {
      const Span part = Span(level).subspan(begin, std::min(piece, level.size() - begin));
      ExpandLevel(part, parallel);
      MergeLevel(part, distance, next_level, later, later_keys);
    }
    if (full_) stopped_ = true;
    level.swap(next_level);
    ++distance;
  }

  for (const Worker& worker : workers_) {
    auto merge = [](std::vector<uint8_t>& into, const std::vector<uint8_t>& from) {
      if (into.empty()) into.assign(from.size(), 0);
      for (size_t i = 0; i < from.size(); ++i) into[i] |= from[i];
    };
    merge(out_.entered, worker.entered);
    merge(out_.list_read, worker.list_read);
  }
  out_.offered.resize(map_.blocks.size());
  out_.crowded.resize(map_.blocks.size());
  for (size_t b = 0; b < map_.blocks.size(); ++b) {
    out_.offered[b].assign(place_first_[b + 1] - place_first_[b], 0);
    out_.crowded[b].assign(place_first_[b + 1] - place_first_[b], 0);
    for (const Worker& worker : workers_) {
      for (size_t p = 0; p < out_.offered[b].size(); ++p) {
        out_.offered[b][p] |= worker.offered[place_first_[b] + p];
        out_.crowded[b][p] |= worker.crowded[place_first_[b] + p];
      }
    }
  }
  out_.seconds = Elapsed();
  return std::move(out_);
}

}  // namespace

Exploration Explore(const engine::Story& story, const NovelMap& map, const SearchLimits& limits) {
  return Search(story, map, limits).Run();
}

std::vector<uint8_t> RouteTo(const Exploration& exploration, uint32_t state) {
  std::vector<uint8_t> route;
  for (uint32_t at = state; exploration.parent[at] != kNoNode; at = exploration.parent[at])
    route.push_back(exploration.press[at]);
  std::reverse(route.begin(), route.end());
  return route;
}

}  // namespace kab::checker
