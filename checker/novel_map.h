// novel_map: the blocks of a compiled novel as the checker reports them: names, byte ranges, the
// first text line, the choice list with each place's condition and caption, the jump sections and
// which blocks some jump names. It reads the layout only, for labels, graphs and the names of the
// places a page offered; what a page does is always the engine's RunPage.
// Trap: a block's records do not end where its page ends: a guarded end record that does not hold
// reads on into the next block, so pages are mapped back by the bytes they read (BlockAt).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/story.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"

namespace kab::checker {

// A jump section: conditional jumps "?units,target" tried in order, then the plain target.
struct JumpSection {
  std::vector<Bytes> conditions;  // the condition part of each conditional jump, "?" included
  std::vector<Bytes> targets;     // the same jumps' targets, then the plain target last
};

struct ChoicePlace {
  Bytes condition;  // the "?" record that decides whether the place is offered
  Bytes caption;    // the button text, before %1..%9 are substituted
  JumpSection jump;
};

struct MappedBlock {
  Bytes name;
  int64_t start = 0;
  int64_t end = 0;
  bool ends_story = false;    // holds an end record, in its body or behind a guard
  bool guarded_end = false;   // a head guard before the end record: it reads on when the guard fails
  bool no_wait = false;
  Bytes first_line;           // the body's first text line, empty when it has none
  std::vector<ChoicePlace> choices;
  std::optional<JumpSection> next;  // after "?END": "Next", the fallback, or the no-wait's jump
  bool named_by_jump = false;       // some jump section of the novel names it
};

// A command record (">" ...) other than a colour, as it stands in a block.
struct CommandPlace {
  int block = -1;
  Bytes record;
};

struct NovelMap {
  std::vector<MappedBlock> blocks;  // in file order
  VariableSection variables;
  std::vector<CommandPlace> commands;  // in file order: sound, music, picture and program records

  // The block whose bytes hold offset, -1 for none (the variable section, the reserved part).
  int BlockAt(int64_t offset) const;
  // The block that starts at offset, -1 for none.
  int BlockStartingAt(int64_t offset) const;
};

// Throws FormatError for a novel whose layout is not the compiler's.
// layout_index: the whole index, when the story's is cut to the reader's capacity: the layout is
// checked against every entry (a password entry past the capacity included).
NovelMap MapNovel(const engine::Story& story, const BlockIndex* layout_index = nullptr);

// The target a jump record names: after the comma, else the record itself, cut to 8 bytes.
Bytes JumpTarget(BytesView record);

}  // namespace kab::checker
