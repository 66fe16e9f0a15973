// block_index: the .kaj table. 13 bytes an entry, no header:
//
//   OFFSET  SIZE  MEANING
//   0       1     name length, 0..8
//   1       8     name; only the first (name length) bytes count, the rest are zeros when written
//   9       4     value, int32 little-endian: a record-file offset, or the version value of KABVER
//
// Lookup returns the FIRST entry whose name matches after cutting to 8 bytes; duplicates are legal.
// A BlockIndex reads like a vector of entries but has no way to change an entry in place: its hash
// table holds positions of entries, and an edit that bypassed it would leave lookups stale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "formats/bytes.h"

namespace kab {

inline constexpr size_t kIndexEntrySize = 13;
inline constexpr size_t kMaxBlockName = 8;
inline constexpr size_t kMaxStoryBlocks = 6800;
inline constexpr size_t kReaderIndexCapacity = 6802;
inline constexpr size_t kDecompilerIndexCapacity = 8003;

struct IndexEntry {
  Bytes name;
  int32_t value = 0;
  bool operator==(const IndexEntry&) const = default;
};

// The entries in file order, and a table from a name to the first entry of that name. The reader
// looks a block up on every page of a novel of up to 6,802 entries; the table makes that one hash
// and a probe or two instead of a walk over the whole index.
class BlockIndex {
 public:
  using value_type = IndexEntry;
  using const_iterator = std::vector<IndexEntry>::const_iterator;
  using iterator = const_iterator;

  BlockIndex() = default;
  BlockIndex(std::initializer_list<IndexEntry> entries) : BlockIndex(entries.begin(), entries.end()) {}
  template <std::input_iterator It>
  BlockIndex(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }

  void reserve(size_t count);
  void push_back(IndexEntry entry);

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const IndexEntry& front() const { return entries_.front(); }
  const IndexEntry& operator[](size_t i) const { return entries_[i]; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Two indexes are equal when their entries are; the table follows from them.
  friend bool operator==(const BlockIndex& a, const BlockIndex& b) { return a.entries_ == b.entries_; }
  friend int32_t FindBlock(const BlockIndex& index, BytesView name);

 private:
  void Rehash(size_t slot_count);
  void Insert(uint32_t position);

  std::vector<IndexEntry> entries_;
  // Open addressing with linear probing, at most half full. A slot holds 1 + the position of the
  // first entry with its name, 0 when free; positions, unlike pointers, survive copies and growth.
  std::vector<uint32_t> slots_;
};

// Throws FormatError for a length that is not a multiple of 13 or a name length above 8.
// Entries after the capacity are not loaded.
BlockIndex ParseBlockIndex(BytesView file, size_t capacity);
int32_t FindBlock(const BlockIndex& index, BytesView name);  // -1 when absent
void FreeBlockIndex(BlockIndex& index);

// One 13-byte entry; the name is cut to its first 8 bytes.
Bytes EncodeIndexEntry(BytesView name, int32_t value);
void WriteIndexEntry(ByteSink& file, BytesView name, int32_t value);

// Names whose first three bytes are "KAB" are reserved for the novel's own entries.
bool IsReservedName(BytesView name);

}  // namespace kab
