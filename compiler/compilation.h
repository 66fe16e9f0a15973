// compilation: the state of one KABMAKER run, shared by the checker, the jump check and the
// driver, and the two report operations. ReportError prints the error report and throws
// CompileStop, which only the driver catches: there is never a second error per run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/jump_check.h"
#include "compiler/messages.h"
#include "compiler/source_reader.h"
#include "formats/block_index.h"
#include "formats/console.h"
#include "formats/novel_file.h"

namespace kab {

struct CompileStop {};

// The block names for lookups: open addressing over names packed into one 64-bit word (they are
// at most 8 bytes), so a lookup is a multiply and a compare or two, not a string hash.
class BlockNumbers {
 public:
  // False when the name is there already. name: 1 to 8 bytes; number: 1 or more.
  bool Insert(BytesView name, int number);
  // The number of the block with this name, 0 when there is none. Longer names never match.
  int Find(BytesView name) const;

 private:
  struct Slot {
    uint64_t word = 0;
    uint32_t length = 0;
    int32_t number = 0;  // 0: empty
  };
  static constexpr size_t kSlots = 16384;  // a power of two above twice the most blocks
  static uint64_t Pack(BytesView name);
  static size_t Home(uint64_t word, size_t length);
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

inline constexpr int kHeaderStage = 99;
inline constexpr size_t kLongLine = 230;
inline constexpr size_t kMaxTitleFromHeader = 248;

struct Compilation {
  Compilation(Console& out, SourceLines& lines) : console(out), source(lines) {}

  Console& console;
  SourceLines& source;
  OutputFile* kab = nullptr;
  OutputFile* kaj = nullptr;
  std::optional<RecordWriter> records;

  Bytes stem;  // as typed, for messages and the automatic title
  int key = 0;
  int32_t line_number = 0;
  int block_count = 0;
  // Entry k (1-based) is the name of the k-th block; entry 0 stays empty.
  std::vector<Bytes> block_names{Bytes()};
  BlockNumbers block_numbers;  // name -> its block number
  int stage = kHeaderStage;
  Bytes title;
  int32_t version = kNoVersion;
  std::array<Bytes, kVariableCount> prompts;
  std::array<Bytes, kVariableCount> values;
  // The line being processed, as a checker may have rewritten it: a view of the source, or of
  // line_buffer once rewritten.
  BytesView current_line;
  Bytes line_buffer;
  bool jump_mismatch = false;
  JumpTracker jumps;

  // The next source line, counted and shown to the jump tracker; false at the end.
  bool ReadLine(BytesView& line) {
    if (!source.Next(line)) return false;
    ++line_number;
    jumps.Follow(line, line_number);
    return true;
  }

  // Name shown in reports: the block-name table entry at the block count.
  BytesView ReportedBlock() const;

  [[noreturn]] void ReportError(Msg msg);
  void ReportWarning(Msg msg);
  void ReportWarning(Msg msg, BytesView line, BytesView block);
  void Print(BytesView line) { console.WriteLine(line); }

  void WriteRecord(BytesView text) { records->WriteRecord(text); }
};

}  // namespace kab
