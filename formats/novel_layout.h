// novel_layout: the check of a whole compiled novel (index and record file in memory) against the
// layout the compiler writes: every story block's extent and every record inside it, the variable
// section, the password record, and nothing after them unless a KABPASS entry says so.
// Trap: WalkBlock needs a block with start < end <= the record file's size, which only the blocks
// of a checked layout are sure to have; never walk offsets taken straight from an index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/block_index.h"
#include "formats/novel_file.h"

namespace kab {

// One story block: its name and the byte range of its records in the record file.
struct StoryBlock {
  BytesView name;
  int64_t start = 0;
  int64_t end = 0;
};

struct NovelLayout {
  std::vector<StoryBlock> blocks;  // in index order, reserved entries left out
  VariableSection variables;
  std::optional<BytesView> password_record;  // the record of KABPASS, when the index has one
};

// Throws FormatError. The views in the result point into index and record_file.
NovelLayout CheckNovelLayout(const BlockIndex& index, BytesView record_file);

// Calls emit(text) for each record of a block, in order; every record must end inside the block.
// Throws FormatError.
template <typename Emit>
void WalkBlock(const StoryBlock& block, BytesView record_file, Emit&& emit) {
  size_t pos = size_t(block.start);
  const size_t end = size_t(block.end);
  do {
    size_t length = static_cast<uint8_t>(record_file[pos]);
    if (end - pos - 1 < length) {
      bool past_file = record_file.size() - pos - 1 < length;
      throw FormatError(past_file ? Damage::kRecordPastEnd : Damage::kRecordPastBlock);
    }
    emit(record_file.substr(pos + 1, length));
    pos += 1 + length;
  } while (pos < end);
}

}  // namespace kab
