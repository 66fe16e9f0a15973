// compilation: what the steps of one KABMAKER run share: the stop after an error report, the
// lookup table of block names and the layout of a warning.
// Trap: CompileStop is thrown only after the error report and caught only by the driver: there is
// never a second error per run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/messages.h"
#include "console/console.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"

namespace kab {

struct CompileStop {};

// What the 32-bit fields of the files can hold; a test makes them small.
struct CompileLimits {
  uint64_t max_offset = INT32_MAX;  // of a record in the .kab, as the .kaj stores it
  int32_t max_lines = INT32_MAX;
};
// The records the reserved part adds after the story: 19 of the variable section, the password.
inline constexpr uint64_t kReservedPartBytes = 24 * 256;

// Up to 8 bytes of a name as one word, the first byte lowest.
inline uint64_t PackName(BytesView name) {
  uint64_t word = 0;
  for (size_t i = 0; i < name.size() && i < 8; ++i) word |= uint64_t(static_cast<uint8_t>(name[i])) << (8 * i);
  return word;
}

// The block names for lookups: open addressing over names packed into one 64-bit word (they are
// at most 8 bytes). The table holds 16-bit block numbers only, so it stays in the nearest cache
// while a large novel's targets are looked up; the packed names stand in a dense array beside it.
class BlockNumbers {
 public:
  // False when the name is there already. name: 1 to 8 bytes; number: 1 to 6800, rising.
  bool Insert(BytesView name, int number);
  // The number of the block with this name, 0 when there is none. Longer names never match.
  int Find(BytesView name) const {
    return name.size() > sizeof(uint64_t) ? 0 : Find(PackName(name), name.size());
  }
  int Find(uint64_t word, size_t length) const;

 private:
  static constexpr size_t kSlots = 16384;  // a power of two above twice the most blocks
  static size_t Home(uint64_t word, size_t length) {
    return size_t(((word ^ length) * 0x9E3779B97F4A7C15ull) >> 50) & (kSlots - 1);
  }
  std::vector<uint16_t> slots_ = std::vector<uint16_t>(kSlots);  // 0: empty
  std::vector<uint64_t> words_ = std::vector<uint64_t>(1);        // by block number
  std::vector<uint8_t> lengths_ = std::vector<uint8_t>(1);
};

// The files of one run, each written to a temporary beside its final name and renamed over it
// only by Commit(): a run that stops (an error report, a full disk) leaves the last good novel and
// its slots as they were, instead of a half-written .kab that the reader would stop in.
class StagedOutputs {
 public:
  StagedOutputs() = default;
  ~StagedOutputs();  // removes the temporaries of an uncommitted run
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // A new temporary for final_path; throws IoError naming final_path.
  OutputFile& Open(const fs::path& final_path);
  // Closes what is still open and renames every temporary over its final name, in the order
  // opened; throws IoError naming the final file that could not be put in place.
  void Commit();

 private:
  struct Staged {
    fs::path final_path;
    std::unique_ptr<OutputFile> file;
  };
  std::vector<Staged> staged_;
  bool committed_ = false;
};

// A block as a report names it: its name and the line of its "#".
struct BlockPlace {
  BytesView name;
  int32_t line_number = 0;
};

// A warning: the rule, the message with the line number, the block when there is one, and the
// line; and (unless gnu_line is false) its GNU line with a note naming the block. The main pass
// and the jump check print it alike.
void PrintWarning(Console& console, Diagnostics& diagnostics, Msg msg, int32_t line_number, BytesView line,
                  std::optional<BlockPlace> block, bool gnu_line = true);

}  // namespace kab
