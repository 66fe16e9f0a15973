#include "checker/novel_map.h"

#include <algorithm>
#include <optional>

#include "engine/grammar.h"
#include "formats/novel_layout.h"
#include "formats/records.h"

namespace kab::checker {

namespace {

bool StartsWith(BytesView record, char c) { return !record.empty() && record[0] == c; }

// The records of one block with a cursor; past the end reads as an empty record, which no rule
// below takes for anything, so a block cut short simply maps to less.
class Records {
 public:
  explicit Records(std::vector<BytesView> records) : records_(std::move(records)) {}
  bool AtEnd() const { return at_ >= records_.size(); }
  BytesView Peek() const { return AtEnd() ? BytesView() : records_[at_]; }
  BytesView Take() { return AtEnd() ? BytesView() : records_[at_++]; }

 private:
  std::vector<BytesView> records_;
  size_t at_ = 0;
};

// jump section: ("?" condition "," target)* target
JumpSection ReadJumpSection(Records& records) {
  JumpSection jump;
  while (!records.AtEnd() && StartsWith(records.Peek(), '?')) {
    BytesView record = records.Take();
    jump.conditions.push_back(Bytes(engine::JumpCondition(record)));
    jump.targets.push_back(JumpTarget(record));
  }
  jump.targets.push_back(JumpTarget(records.Take()));
  return jump;
}

// block: head ( "@NOWAIT" "?END" jump | body ( "/" | list ) ), where
//   head: ( "!" operation | "?" guard record )*    list: ( "?" caption jump )* "?END" [ jump ]
void MapRecords(Records& records, MappedBlock& block) {
  // A guard takes the record after it along, whatever that is. When that is the end record,
  // reading goes on, so one block can have both a guarded end and a body with choices.
  while (StartsWith(records.Peek(), '!') || StartsWith(records.Peek(), '?')) {
    if (StartsWith(records.Take(), '?')) {
      if (records.Take() == kEndRecord) {
        block.ends_story = true;
        block.guarded_end = true;
      }
    }
  }
  if (records.AtEnd()) return;
  if (records.Peek() == kNoWaitRecord) {
    block.no_wait = true;
    // Steps over the no-wait record and the "?END" behind it, to the jump section.
    records.Take();
    records.Take();
    block.next = ReadJumpSection(records);
    return;
  }
  bool first = true;
  // The body runs up to the first "?" record or the end record. Records starting with ">" are
  // passed over when looking for the first line.
  while (!records.AtEnd() && !StartsWith(records.Peek(), '?') && records.Peek() != kEndRecord) {
    BytesView record = records.Take();
    if (first && !StartsWith(record, '>')) {
      block.first_line = Bytes(record);
      first = false;
    }
  }
  if (records.Peek() == kEndRecord) {
    block.ends_story = true;
    return;
  }
  while (!records.AtEnd() && records.Peek() != kEndListRecord) {
    ChoicePlace place;
    place.condition = Bytes(records.Take());
    place.caption = Bytes(records.Take());
    place.jump = ReadJumpSection(records);
    block.choices.push_back(std::move(place));
  }
  // Steps over "?END". Without records behind it, next stays unset, which differs from a jump
  // section with an empty target.
  records.Take();
  if (!records.AtEnd()) block.next = ReadJumpSection(records);
}

}  // namespace

Bytes JumpTarget(BytesView record) { return Bytes(engine::JumpTarget(record)); }

// Finds the first block that starts after offset and steps back one. With blocks 100 to 200 and
// 200 to 260, offset 200 gives block 1 and 260 gives -1, as end is exclusive.
int NovelMap::BlockAt(int64_t offset) const {
  auto after = std::upper_bound(blocks.begin(), blocks.end(), offset,
                                [](int64_t at, const MappedBlock& block) { return at < block.start; });
  if (after == blocks.begin()) return -1;
  const MappedBlock& block = *(after - 1);
  return offset < block.end ? int(after - blocks.begin() - 1) : -1;
}

int NovelMap::BlockStartingAt(int64_t offset) const {
  int block = BlockAt(offset);
  return block >= 0 && blocks[size_t(block)].start == offset ? block : -1;
}

NovelMap MapNovel(const engine::Story& story, const BlockIndex* layout_index) {
  NovelLayout layout = CheckNovelLayout(layout_index != nullptr ? *layout_index : story.index, story.records);
  NovelMap map;
  map.variables = layout.variables;
  for (const StoryBlock& laid : layout.blocks) {
    MappedBlock block;
    block.name = Bytes(laid.name);
    block.start = laid.start;
    block.end = laid.end;
    std::vector<BytesView> texts;
    WalkBlock(laid, story.records, [&](BytesView record) {
      texts.push_back(record);
      if (record.empty() || record[0] != '>') return;
      const CommandWord* command = FindCommandWord(record);
      if (command == nullptr || command->operand != CommandOperand::kColourCode)
        map.commands.push_back({int(map.blocks.size()), Bytes(record)});
    });
    Records records(std::move(texts));
    MapRecords(records, block);
    map.blocks.push_back(std::move(block));
  }
  // Names resolve as the reader resolves them: the first index entry of the name.
  auto mark = [&](const JumpSection& jump) {
    for (const Bytes& target : jump.targets) {
      int named = map.BlockStartingAt(FindBlock(story.index, target));
      if (named >= 0) map.blocks[size_t(named)].named_by_jump = true;
    }
  };
  for (const MappedBlock& block : map.blocks) {
    for (const ChoicePlace& place : block.choices) mark(place.jump);
    if (block.next) mark(*block.next);
  }
  return map;
}

}  // namespace kab::checker
