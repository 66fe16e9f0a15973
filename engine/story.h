// story: a compiled novel held in memory (its block index and its record file) and the story
// state of one reading (what a user data file holds, plus where the current block starts), with
// the operations on that state that records ask for. No file, no screen: the reader loads the
// bytes through its host and hands them over.
//
// Trap: pages end before the variable section, which holds no statements; a page that would read
// into it ends with an error, while one that reads past the whole file is a damaged novel.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "formats/block_index.h"
#include "formats/bytes.h"
#include "formats/user_data.h"

namespace kab::engine {

struct Story {
  BlockIndex index;
  Bytes records;             // the record file, whole
  int64_t records_end = 0;   // a page never reads at or past this offset
  bool open = false;         // records attached: a page can be read
  Bytes path_marker_text;    // what "%P%" in a command record stands for: the novel's directory
};

// Attaches the record file; pages end at the variable section when the index places it inside
// the file, else at the end of the file.
void AttachRecords(Story& story, Bytes records);

struct NovelState : UserData {
  int32_t current_offset = -1;
};

// The story-state operations of a record; no input or output. They throw PageError (a flag number
// or a counter name out of range) and ConversionError.
void ExecuteOperation(NovelState& novel, BytesView record);
bool EvaluateCondition(const NovelState& novel, BytesView condition);
void SubstituteVariables(const NovelState& novel, Bytes& record);
// The same for a record as it stands in the record file, made in one string.
Bytes SubstitutedVariables(const NovelState& novel, BytesView record);

// A number text of a record that does not convert; its what() is the report's text (Shift-JIS).
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(BytesView text);
  // The whole text: a damaged record may hold NUL bytes, which what() would stop at.
  BytesView message() const { return message_; }

 private:
  Bytes message_;
};
int32_t ConvertOrThrow(BytesView text);

}  // namespace kab::engine
