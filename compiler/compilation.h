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
#include "compiler/stage.h"
#include "formats/block_index.h"
#include "console/console.h"
#include "formats/novel_file.h"

namespace kab {

struct CompileStop {};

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

inline constexpr size_t kLongLine = 230;
inline constexpr size_t kMaxTitleFromHeader = 248;

struct Compilation {
  Compilation(Console& out, SourceLines& lines) : console(out), source(lines) {}

  Console& console;
  SourceLines& source;
  OutputFile* kaj = nullptr;
  std::optional<RecordWriter> records;

  Bytes stem;  // as typed, for messages and the automatic title
  int key = 0;
  int32_t line_number = 0;
  int block_count = 0;
  // Entry k (1-based) is the name of the k-th block; entry 0 stays empty.
  std::vector<Bytes> block_names{Bytes()};
  BlockNumbers block_numbers;  // name -> its block number
  Stage stage = Stage::kBeforeFirstBlock;
  int choice = 0;  // of the current block's choice list: 1 to 12 once it has begun
  Bytes title;
  int32_t version = kNoVersion;
  std::array<Bytes, kVariableCount> prompts;
  std::array<Bytes, kVariableCount> values;
  // The line being processed, as a checker may have rewritten it: a view of the source, or of
  // line_buffer once rewritten.
  BytesView current_line;
  Bytes line_buffer;
  bool jump_mismatch = false;
  JumpTargets jumps;

  // The next source line, counted; false at the end.
  bool ReadLine(BytesView& line) {
    if (!source.Next(line)) return false;
    ++line_number;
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
