// relevance: the flags and counters that can change what a page does. A flag or counter matters
// when some condition reads it, or when an operation copies or combines it into one that matters;
// the others never decide a guard, a choice or a jump, so states that differ only in them behave
// alike and the search keeps one of them.
// Every record is decoded by the engine's own grammar (engine/grammar.h), which says for each form
// what it reads and changes, so that a form the engine learns is known here too.
// Trap: a record's place decides how the engine reads it (a guard, a choice condition and a
// conditional jump read different parts of a "?" record), so every "?" record is read every way
// it could be, and every "!" record as an operation: too many variables cost time, too few
// would give wrong answers.
#pragma once

#include <vector>

#include "checker/novel_map.h"
#include "engine/grammar.h"
#include "engine/story.h"

namespace kab::checker {

struct Relevance {
  std::vector<int> flags;     // 1..999, rising (flag 000 never changes)
  std::vector<int> counters;  // 0..25 for A..Z, rising
};

Relevance FindRelevantVariables(const engine::Story& story, const NovelMap& map);

// What one record does with the flags and counters, by the same rules: the variables a "?" record
// may read (every way it could be read), and those a "!" record reads and changes. Variables are
// numbered as flags 1..999 and counters kFirstCounterVariable + 0..25 (A..Z); each once, rising.
using engine::kFirstCounterVariable;
struct RecordUse {
  std::vector<int> reads;
  std::vector<int> changes;
};
RecordUse UseOf(BytesView record);

}  // namespace kab::checker
