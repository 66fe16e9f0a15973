// jump_check: everything after the main pass: the reserved entries KABVER, KABALTER (the variable
// section and the title) and KABPASS, the jump check that verifies every jump target and finds
// blocks nothing jumps to, and the four fresh user data files.
// Trap: the targets are those the main pass accepts as jumps, save those after a block's "/",
// each recorded as its line stands in the source, not as the checker rewrote it; they are checked
// after the main pass, when every block name is known. The jump check never stops the run.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/compilation.h"
#include "console/console.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"

namespace kab {

class JumpTargets {
 public:
  // name: the target as written, any length; line: the source line that holds it.
  void Add(BytesView name, BytesView line, int32_t line_number, int32_t block);

  // A target's name is kept cut to 8 bytes and packed (PackName), taken while its line is still
  // in the cache: looking the names up later through views into the source would miss it.
  struct Target {
    uint64_t name;
    uint32_t name_length;
    int32_t line_number;
    int32_t block;     // number of the block that holds it
    BytesView line;    // the source line that holds it, for the warning
  };
  const std::vector<Target>& list() const { return targets_; }
  // Room for the targets of a source of this many bytes, so that a large novel's list is not
  // copied while it grows: one target in 32 bytes is more than any novel has (one in some hundred
  // is typical), and room never used costs address space, not pages.
  void Reserve(size_t source_bytes) { targets_.reserve(source_bytes / 32); }

 private:
  std::vector<Target> targets_;
};

// Index entries to kaj, records to records. variables: as the header set them; an empty title
// becomes the automatic one, made from stem (as typed). password: the bytes typed, possibly empty
// (no KABPASS then), encoded with key.
void WriteReservedPart(Console& console, OutputFile& kaj, RecordWriter& records, VariableSection& variables,
                       int32_t version, BytesView stem, BytesView password, int key);
// True when some target names no block. block_names and block_lines: entry k is the k-th block's
// name and the line of its "#".
bool RunJumpCheck(Console& console, Diagnostics& diagnostics, const std::vector<Bytes>& block_names,
                  const std::vector<int32_t>& block_lines, const BlockNumbers& numbers,
                  const JumpTargets& targets);
// Stages stem.D01 .. stem.D04 in outputs; with keep_existing, only those that do not exist yet
// (an author's reading place survives a recompile: saves hold block names, not offsets). Throws
// IoError.
void WriteUserDataFiles(Console& console, const VariableSection& variables, const fs::path& stem_path,
                        StagedOutputs& outputs, bool keep_existing);

}  // namespace kab
