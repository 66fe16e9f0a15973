// block_index: the .kaj table. 13 bytes an entry, no header:
//
//   OFFSET  SIZE  MEANING
//   0       1     name length, 0..8
//   1       8     name; only the first (name length) bytes count, the rest are zeros when written
//   9       4     value, int32 little-endian: a record-file offset, or the version value of KABVER
//
// Lookup returns the FIRST entry whose name matches after cutting to 8 bytes; duplicates are legal.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bytes.h"

namespace kab {

inline constexpr size_t kIndexEntrySize = 13;
inline constexpr size_t kMaxBlockName = 8;
inline constexpr size_t kMaxStoryBlocks = 6800;
inline constexpr size_t kViewerIndexCapacity = 6802;
inline constexpr size_t kDecompilerIndexCapacity = 8003;

struct IndexEntry {
  Bytes name;
  int32_t value = 0;
  bool operator==(const IndexEntry&) const = default;
};
using BlockIndex = std::vector<IndexEntry>;

// Throws IoError, or FormatError for a length that is not a multiple of 13 or a name length above 8.
// Entries after the capacity are not loaded.
BlockIndex LoadBlockIndex(const fs::path& path, size_t capacity);
BlockIndex ParseBlockIndex(BytesView file, size_t capacity);
int32_t FindBlock(const BlockIndex& index, BytesView name);  // -1 when absent
void FreeBlockIndex(BlockIndex& index);

// One 13-byte entry; the name is cut to its first 8 bytes.
Bytes EncodeIndexEntry(BytesView name, int32_t value);
void WriteIndexEntry(OutputFile& file, BytesView name, int32_t value);

// Names whose first three bytes are "KAB" are reserved for the novel's own entries.
bool IsReservedName(BytesView name);

}  // namespace kab
