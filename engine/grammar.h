// grammar: the story records as the engine decodes them, each form once with its properties, as a
// machine's table lists each instruction once: the units of a condition, the forms of an operation,
// the parts of a conditional jump and the shape of a jump section (the command words are
// formats/records.h's kCommandWords, which the compiler reads too). RunPage carries the decoded
// records out; a checker reads from the same decoding which variables a record reads and changes,
// so that a form added here reaches both, and a form without its rule does not build.
// Trap: a "?" record is read by its place: whole as a guard or a choice's condition, only up to
// its comma as a conditional jump. A tool that asks what a record may read asks both ways.
#pragma once

#include <array>
#include <cstdint>

#include "formats/bytes.h"
#include "formats/user_data.h"

namespace kab::engine {

// The story's variables in one numbering: flags 1 to 999, then the counters A to Z. Flag 000 is
// no variable: it always holds and never changes.
inline constexpr int kNoVariable = -1;
inline constexpr int kFirstCounterVariable = kFlagCount + 1;
inline constexpr int kStoryVariables = kFirstCounterVariable + kCounterCount;
// kNoVariable for 000, a number out of range or a text that is no number (the page then fails).
int FlagVariable(BytesView number_text);
// kNoVariable for a byte that is no letter A to Z (the page then fails).
constexpr int CounterVariable(char letter) {
  return letter >= 'A' && letter <= 'Z' ? kFirstCounterVariable + (letter - 'A') : kNoVariable;
}

// Record bytes are counted from 1, as the comments count them; a byte past the end reads as 0 and
// a unit that runs past the end is short.
constexpr char ByteAt(BytesView record, size_t position) {
  return position >= 1 && position <= record.size() ? record[position - 1] : '\0';
}
constexpr BytesView UnitAt(BytesView record, size_t first, size_t length = 3) {
  return first > record.size() ? BytesView() : record.substr(first - 1, length);
}

// ---- Conditions: "?" and units of three bytes from byte 2, all AND-ed; a unit is read by its
// middle byte.
enum class ConditionForm : uint8_t {
  kCounterBelow,   // c<x: counter c holds a letter before x
  kCounterIs,      // c=x
  kCounterAbove,   // c>x
  kCountersEqual,  // c:d: counters c and d hold the same letter
  kNot,            // NOT: the next flag unit must not hold
  kFlag,           // nnn: flag nnn holds (any other middle byte)
};
// What a unit of a form reads: the counter its first byte names, the counter its last byte names,
// the flag its three bytes number.
enum UnitReads : uint8_t { kReadsNothing = 0, kReadsFirstCounter = 1, kReadsLastCounter = 2, kReadsFlag = 4 };
struct ConditionFormRow {
  ConditionForm form;
  char middle;  // 0: every middle byte no other row names
  uint8_t reads;
  BytesView example;  // a condition of this one unit, for tests and tools
};
inline constexpr std::array<ConditionFormRow, 6> kConditionForms = {{
    {ConditionForm::kCounterBelow, '<', kReadsFirstCounter, "?A<C"},
    {ConditionForm::kCounterIs, '=', kReadsFirstCounter, "?B=D"},
    {ConditionForm::kCounterAbove, '>', kReadsFirstCounter, "?C>A"},
    {ConditionForm::kCountersEqual, ':', kReadsFirstCounter | kReadsLastCounter, "?D:E"},
    {ConditionForm::kNot, 'O', kReadsNothing, "?NOT"},
    {ConditionForm::kFlag, '\0', kReadsFlag, "?012"},
}};

// The row for each middle byte, from the table.
inline constexpr std::array<uint8_t, 256> kConditionFormOfMiddle = [] {
  std::array<uint8_t, 256> rows{};
  size_t other = 0;
  for (size_t r = 0; r < kConditionForms.size(); ++r)
    if (kConditionForms[r].middle == '\0') other = r;
  rows.fill(uint8_t(other));
  for (size_t r = 0; r < kConditionForms.size(); ++r)
    if (kConditionForms[r].middle != '\0') rows[uint8_t(kConditionForms[r].middle)] = uint8_t(r);
  return rows;
}();

struct ConditionUnit {
  const ConditionFormRow* row;
  char counter;      // byte 1 of the unit
  char operand;      // byte 3: the letter compared, or the second counter
  BytesView number;  // bytes 1 to 3: the flag's number text
  ConditionForm form() const { return row->form; }
};

// visit(unit) for each whole unit of the condition, in order.
template <typename Visit>
void ForEachConditionUnit(BytesView condition, Visit&& visit) {
  for (size_t k = 1; k <= condition.size() / 3; ++k) {
    const size_t first = 3 * k - 1;
    const char middle = ByteAt(condition, first + 1);
    visit(ConditionUnit{&kConditionForms[kConditionFormOfMiddle[uint8_t(middle)]], ByteAt(condition, first),
                        ByteAt(condition, first + 2), UnitAt(condition, first)});
  }
}

// visit(variable) for each variable the unit reads, by its row; kNoVariable where the unit names
// none that exists (the page fails there).
template <typename Visit>
void ForEachVariableRead(const ConditionUnit& unit, Visit&& visit) {
  if (unit.row->reads & kReadsFirstCounter) visit(CounterVariable(unit.counter));
  if (unit.row->reads & kReadsLastCounter) visit(CounterVariable(unit.operand));
  if (unit.row->reads & kReadsFlag) visit(FlagVariable(unit.number));
}

// ---- Conditional jumps "?units,target": the condition before the comma, the target after it.
// Without a comma the condition is empty, holds, and the record's first bytes are the target.
// A record that is no "?" record is a plain target.
BytesView JumpCondition(BytesView record);
BytesView JumpTarget(BytesView record);  // at most kMaxBlockName bytes

// visit(condition) for every way a "?" record may be read as a condition: whole (a guard, a
// choice's condition) and, when it holds a comma, as a conditional jump.
template <typename Visit>
void ForEachConditionReading(BytesView record, Visit&& visit) {
  visit(record);
  if (record.find(',') != BytesView::npos) visit(JumpCondition(record));
}

// A jump section: conditional jumps tried in order, then one record more; whichever holds, the
// page reads every "?" record and the one after them. Where the section that starts at from ends
// in records, -1 when it runs on to limit or past it.
int64_t JumpSectionEnd(BytesView records, int64_t from, int64_t limit);

// ---- Operations: "!" records, whose form is chosen by their length alone.
enum class OperationForm : uint8_t {
  kCounter,   // 3: !cO counter c by operand O: + - a step, 0..@ a letter A..Q, A..Z that counter's
  kFlagCopy,  // 9: !sAAA=TTT flag T becomes A (s "+") or not A (s "-"); another s changes nothing
  kFlagJoin,  // 12: !AAAoBBB=TTT flag T becomes A or B (o "+"), else A and B
  kFlagList,  // any other length: !UUU... each flag set, "NOT" makes only the next one false
};
struct OperationFormRow {
  OperationForm form;
  size_t length;               // 0: every length no other row names
  std::array<BytesView, 3> examples;  // records of this form, for tests and tools
};
inline constexpr std::array<OperationFormRow, 4> kOperationForms = {{
    {OperationForm::kCounter, 3, {"!AB", "!C+", "!D5"}},
    {OperationForm::kFlagCopy, 9, {"!+001=002", "!-003=004", "!*005=006"}},
    {OperationForm::kFlagJoin, 12, {"!001+002=003", "!004*005=006", "!007+007=008"}},
    {OperationForm::kFlagList, 0, {"!001NOT002", "!003", "!NOT004005006"}},
}};

struct Operation {
  OperationForm form = OperationForm::kFlagList;
  BytesView record;
  char counter = 0;     // kCounter: byte 2
  char operand = 0;     // kCounter: byte 3; kFlagCopy: the sign, byte 2; kFlagJoin: byte 5
  BytesView first;      // kFlagCopy: bytes 3 to 5; kFlagJoin: bytes 2 to 4
  BytesView second;     // kFlagJoin: bytes 6 to 8
  BytesView target;     // kFlagCopy: bytes 7 to 9; kFlagJoin: bytes 10 to 12
};
Operation DecodeOperation(BytesView record);

// visit(unit) for each unit of a flag list: "NOT" or a flag's number text.
template <typename Visit>
void ForEachListUnit(const Operation& operation, Visit&& visit) {
  for (size_t k = 1; k <= operation.record.size() / 3; ++k) visit(UnitAt(operation.record, 3 * k - 1));
}
inline constexpr BytesView kNotUnit = "NOT";

// visit(target, source) for each variable the operation may change, with the variable whose value
// it copies or combines into it (kNoVariable where the new value comes from the record or from the
// target itself). A variable that is named but does not exist is kNoVariable (the page fails there).
template <typename Visit>
void ForEachChange(const Operation& operation, Visit&& visit) {
  switch (operation.form) {
    case OperationForm::kCounter:
      visit(CounterVariable(operation.counter), CounterVariable(operation.operand));
      break;
    case OperationForm::kFlagCopy:
      if (operation.operand == '+' || operation.operand == '-')
        visit(FlagVariable(operation.target), FlagVariable(operation.first));
      break;
    case OperationForm::kFlagJoin:
      visit(FlagVariable(operation.target), FlagVariable(operation.first));
      visit(FlagVariable(operation.target), FlagVariable(operation.second));
      break;
    case OperationForm::kFlagList:
      ForEachListUnit(operation, [&](BytesView unit) {
        if (unit != kNotUnit) visit(FlagVariable(unit), kNoVariable);
      });
      break;
  }
}

}  // namespace kab::engine
