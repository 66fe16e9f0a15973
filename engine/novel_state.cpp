// novel_state: flags, counters and string variables as the block head's operation records change
// them, the condition test of guards, choices and conditional jumps, and the substitution of %1..%9.
// Records are read by 1-based byte position in the comments; a unit that runs past the end of a
// malformed record is short, and a missing byte reads as 0.
#include <string>

#include "engine/grammar.h"
#include "engine/story.h"
#include "engine/texts.h"
#include "formats/records.h"

namespace kab::engine {

namespace {

size_t FlagNumber(BytesView unit) {
  int32_t n = ConvertOrThrow(unit);
  if (n < 0 || n > kFlagCount) throw PageError(Message::kFlagOutOfRange);
  return size_t(n);
}

size_t CounterIndex(char letter) {
  if (letter < 'A' || letter > 'Z') throw PageError(Message::kBadCounter);
  return size_t(letter - 'A');
}

// Flag 000 is constant: it always holds and is never changed.
bool Flag(const NovelState& novel, size_t n) { return n == 0 || novel.flags[n]; }
void SetFlag(NovelState& novel, size_t n, bool value) {
  if (n != 0) novel.flags[n] = value;
}

}  // namespace

ConversionError::ConversionError(BytesView text)
    : std::runtime_error("a number text does not convert"),
      message_(Concat({"'", text, "' ", MessageText(Message::kNotANumber)})) {}

int32_t ConvertOrThrow(BytesView text) {
  std::optional<int32_t> n = ConvertNumber(text);
  if (!n) throw ConversionError(text);
  return *n;
}

// "!" record, by its decoded form (grammar.h).
void ExecuteOperation(NovelState& novel, BytesView record) {
  const Operation operation = DecodeOperation(record);
  switch (operation.form) {
    case OperationForm::kCounter: {
      char& counter = novel.counters[CounterIndex(operation.counter)];
      const char operand = operation.operand;
      if (operand == '+') {
        if (counter < 'Z') ++counter;
      } else if (operand == '-') {
        if (counter > 'A') --counter;
      } else if (operand >= '0' && operand <= '@') {
        counter = char(operand + 17);
      } else if (operand >= 'A' && operand <= 'Z') {
        counter = novel.counters[CounterIndex(operand)];
      }
      break;
    }
    case OperationForm::kFlagCopy: {
      bool source = Flag(novel, FlagNumber(operation.first));
      size_t target = FlagNumber(operation.target);
      if (operation.operand == '+') SetFlag(novel, target, source);
      if (operation.operand == '-') SetFlag(novel, target, !source);
      break;
    }
    case OperationForm::kFlagJoin: {
      bool a = Flag(novel, FlagNumber(operation.first));
      bool b = Flag(novel, FlagNumber(operation.second));
      size_t target = FlagNumber(operation.target);
      SetFlag(novel, target, operation.operand == '+' ? (a || b) : (a && b));
      break;
    }
    case OperationForm::kFlagList: {
      bool value = true;
      ForEachListUnit(operation, [&](BytesView unit) {
        if (unit == kNotUnit) {
          value = false;
        } else {
          SetFlag(novel, FlagNumber(unit), value);
          value = true;
        }
      });
      break;
    }
  }
}

// "?" and units of three bytes, all AND-ed, each by its decoded form (grammar.h). Every unit is
// tested, so that a malformed one fails the page wherever it stands.
bool EvaluateCondition(const NovelState& novel, BytesView condition) {
  bool result = true;
  bool expected = true;
  ForEachConditionUnit(condition, [&](const ConditionUnit& unit) {
    const char x = unit.operand;
    switch (unit.form()) {
      case ConditionForm::kCounterBelow: result = (novel.counters[CounterIndex(unit.counter)] < x) && result; break;
      case ConditionForm::kCounterIs: result = (novel.counters[CounterIndex(unit.counter)] == x) && result; break;
      case ConditionForm::kCounterAbove: result = (novel.counters[CounterIndex(unit.counter)] > x) && result; break;
      case ConditionForm::kCountersEqual:
        result = (novel.counters[CounterIndex(unit.counter)] == novel.counters[CounterIndex(x)]) && result;
        break;
      case ConditionForm::kNot: expected = false; break;
      case ConditionForm::kFlag:
        result = (Flag(novel, FlagNumber(unit.number)) == expected) && result;
        expected = true;
        break;
    }
  });
  return result;
}

// One pass from the left: inserted values are not scanned again, so a value holding "%1" cannot
// loop, and a "%" without a digit 1 to 9 behind it stays as it is.
void SubstituteVariables(const NovelState& novel, Bytes& record) {
  if (record.find('%') == Bytes::npos) return;
  record = SubstitutedVariables(novel, record);
}

Bytes SubstitutedVariables(const NovelState& novel, BytesView record) {
  if (record.find('%') == BytesView::npos) return Bytes(record);
  Bytes out;
  out.reserve(record.size() + 32);
  // The text between markers goes over whole.
  size_t from = 0;
  for (size_t at; (at = record.find('%', from)) != BytesView::npos;) {
    const char next = at + 1 < record.size() ? record[at + 1] : '\0';
    if (next >= '1' && next <= '9') {
      out.append(record.substr(from, at - from));
      out += novel.values[size_t(next - '1')];
      from = at + 2;
    } else {
      out.append(record.substr(from, at + 1 - from));
      from = at + 1;
    }
  }
  out.append(record.substr(from));
  if (out.size() > kMaxRecordLength) out.resize(kMaxRecordLength);
  return out;
}

}  // namespace kab::engine
