// read_marks: which pages of a novel have been shown, for skipping what was read. A mark names the
// block a page starts in, the page's place in that block (its offset from the block's start) and a
// hash of the block's records, so that a recompile after an edit elsewhere keeps the marks of
// every untouched block, while an edited block reads as new.
//
// Trap: the file comes from disk and may be cut short or overwritten by anything; a file that does
// not parse as a whole counts as no marks at all, never as half of them, and never as an error.
//
//   LINE  CONTENT
//   1     "KAB read marks 1"
//   2..   block name in hexadecimal, " ", place (decimal), " ", hash (16 hexadecimal digits)
//
// Every line ends with LF. The names are written in hexadecimal since a block name is any bytes.
#pragma once

#include <cstdint>
#include <set>

#include "formats/bytes.h"

namespace kab::reader {

inline constexpr uint64_t kMaxReadMarksFileSize = uint64_t(4) << 20;
// Far more than a novel of the largest index has pages; what comes after is not remembered.
inline constexpr size_t kMaxReadMarks = 100000;

struct ReadMark {
  Bytes block;
  // The page's offset from its block's start. Every page starts where its block does today (a save
  // resumes at a block's start), so this is 0; it keeps a page that began inside a block apart.
  int32_t place = 0;
  Bytes hash;
  // Spelled out: the browser build's standard library has no <=> for strings. The order of
  // std::tie's, with each name compared once: every page turn looks its mark up.
  bool operator<(const ReadMark& other) const {
    if (const int order = block.compare(other.block)) return order < 0;
    if (place != other.place) return place < other.place;
    return hash < other.hash;
  }
  bool operator==(const ReadMark&) const = default;
};

// The hash a mark carries for a block's record bytes.
Bytes BlockHash(BytesView block_records);

class ReadMarks {
 public:
  bool Contains(const ReadMark& mark) const { return marks_.contains(mark); }
  // True when the mark is new; a full set takes no more.
  bool Add(const ReadMark& mark);
  size_t size() const { return marks_.size(); }
  void Clear() { marks_.clear(); }

  Bytes Format() const;
  // The marks of a file as Format wrote it; empty for anything else.
  static ReadMarks Parse(BytesView file);

 private:
  std::set<ReadMark> marks_;
};

}  // namespace kab::reader
