// grammar: the story records as the engine decodes them, each form once with its properties, as a
// machine's table lists each instruction once: the units of a condition and the forms of an
// operation (their rows are formats/grammar_forms.h's, which the compiler's check reads too), the
// parts of a conditional jump and the shape of a jump section (the command words are
// formats/records.h's kCommandWords). RunPage carries the decoded records out; a checker
// reads from the same decoding which variables a record reads and changes, so that a form added to
// the rows reaches all three, and a form without its rule does not build.
// Trap: a "?" record is read by its place: whole as a guard or a choice's condition, only up to
// its comma as a conditional jump. A tool that asks what a record may read asks both ways.
#pragma once

#include <array>
#include <cstdint>

#include "formats/bytes.h"
#include "formats/grammar_forms.h"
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
// middle byte, by the rows of formats/grammar_forms.h.
using kab::ConditionForm;
using kab::ConditionFormRow;
using kab::kConditionForms;
using kab::UnitReads;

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
    visit(ConditionUnit{&ConditionFormOfMiddle(middle), ByteAt(condition, first),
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

// ---- Operations: "!" records, whose form is chosen by their length alone, by the rows of
// formats/grammar_forms.h; each operand is taken from where its row says it stands.
using kab::kNotUnit;
using kab::kOperationForms;
using kab::OperationForm;
using kab::OperationFormRow;

struct Operation {
  OperationForm form = OperationForm::kFlagList;
  BytesView record;
  char counter = 0;     // the row's OperandRole::kCounter: the counter changed
  char operand = 0;     // kOperand: a counter's new value or step, a copy's sign, a join's operator
  BytesView first;      // kFirst: the flag copied, or joined first
  BytesView second;     // kSecond: the flag joined second
  BytesView target;     // kTarget: the flag set
};
Operation DecodeOperation(BytesView record);

// visit(unit) for each unit of a flag list: "NOT" or a flag's number text.
template <typename Visit>
void ForEachListUnit(const Operation& operation, Visit&& visit) {
  for (size_t k = 1; k <= operation.record.size() / 3; ++k) visit(UnitAt(operation.record, 3 * k - 1));
}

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
