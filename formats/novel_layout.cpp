#include "formats/novel_layout.h"

namespace kab {

namespace {

void CheckOffset(int64_t offset, BytesView record_file) {
  if (offset < 0 || offset > int64_t(record_file.size())) throw FormatError(Damage::kOffsetOutOfRange);
}

}  // namespace

NovelLayout CheckNovelLayout(const BlockIndex& index, BytesView record_file) {
  NovelLayout novel;
  int32_t variables = FindBlock(index, kVariableBlock);
  if (variables == -1) throw FormatError(Damage::kNoVariableSection);

  // Reserved whole: grown by doubling, the list would fault in twice its pages.
  novel.blocks.reserve(index.size());
  // Every entry with a successor is a story block unless its name is reserved; the last entry
  // never is. A block reaches the successor's offset, or KABALTER's when the successor is KABVER,
  // whose value is a version and not an offset.
  for (size_t i = 0; i + 1 < index.size(); ++i) {
    if (IsReservedName(index[i].name)) continue;
    const IndexEntry& next = index[i + 1];
    StoryBlock block{index[i].name, index[i].value, next.name == kVersionBlock ? variables : next.value};
    CheckOffset(block.start, record_file);
    CheckOffset(block.end, record_file);
    if (block.end <= block.start) throw FormatError(Damage::kOffsetBackwards);
    WalkBlock(block, record_file, [](BytesView) {});
    novel.blocks.push_back(block);
  }

  RecordReader reader(record_file);
  reader.Seek(variables);
  novel.variables = ReadVariableSection(reader);

  int32_t password = FindBlock(index, kPasswordBlock);
  if (password != -1) {
    reader.Seek(password);
    try {
      novel.password_record = reader.ReadRecord();
    } catch (const FormatError&) {
      throw FormatError(Damage::kNoPasswordRecord);
    }
  } else if (!reader.AtEnd()) {
    // Records after the variable section are a password record whose entry has been lost; opening
    // such a novel with the unlock code would bypass its password.
    throw FormatError(Damage::kTrailingData);
  }
  return novel;
}

}  // namespace kab
