// novel_state: flags, counters and string variables as the block head's operation records change
// them, the condition test of guards, choices and conditional jumps, and the substitution of %1..%9.
// Records are read by 1-based byte position in the comments; a unit that runs past the end of a
// malformed record is short, and a missing byte reads as 0.
#include <string>

#include "formats/records.h"
#include "engine/texts.h"
#include "engine/story.h"

namespace kab::engine {

namespace {

char ByteAt(BytesView record, size_t position) {  // 1-based
  return position >= 1 && position <= record.size() ? record[position - 1] : '\0';
}

BytesView Unit(BytesView record, size_t first, size_t length = 3) {  // 1-based, cut at the end
  if (first > record.size()) return {};
  return record.substr(first - 1, length);
}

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

// "!" record; its form is chosen by its length L alone:
//   3: !cO counter c by operand O    9: !sAAA=TTT flag copy    12: !AAAoBBB=TTT flag join
//   else: !UUU... flag list, "NOT" makes only the next flag false
void ExecuteOperation(NovelState& novel, BytesView record) {
  const size_t length = record.size();
  if (length == 3) {
    char& counter = novel.counters[CounterIndex(ByteAt(record, 2))];
    char operand = ByteAt(record, 3);
    if (operand == '+') {
      if (counter < 'Z') ++counter;
    } else if (operand == '-') {
      if (counter > 'A') --counter;
    } else if (operand >= '0' && operand <= '@') {
      counter = char(operand + 17);
    } else if (operand >= 'A' && operand <= 'Z') {
      counter = novel.counters[CounterIndex(operand)];
    }
  } else if (length == 9) {
    char sign = ByteAt(record, 2);
    bool source = Flag(novel, FlagNumber(Unit(record, 3)));
    size_t target = FlagNumber(Unit(record, 7));
    if (sign == '+') SetFlag(novel, target, source);
    if (sign == '-') SetFlag(novel, target, !source);
  } else if (length == 12) {
    bool a = Flag(novel, FlagNumber(Unit(record, 2)));
    bool b = Flag(novel, FlagNumber(Unit(record, 6)));
    size_t target = FlagNumber(Unit(record, 10));
    SetFlag(novel, target, ByteAt(record, 5) == '+' ? (a || b) : (a && b));
  } else {
    bool value = true;
    for (size_t k = 1; k <= length / 3; ++k) {
      BytesView unit = Unit(record, 3 * k - 1);
      if (unit == "NOT") {
        value = false;
      } else {
        SetFlag(novel, FlagNumber(unit), value);
        value = true;
      }
    }
  }
}

// "?" and units of three bytes, all AND-ed: c<x c=x c>x c:d, NOT, or a flag nnn.
bool EvaluateCondition(const NovelState& novel, BytesView condition) {
  bool result = true;
  bool expected = true;
  for (size_t k = 1; k <= condition.size() / 3; ++k) {
    size_t first = 3 * k - 1;
    char c = ByteAt(condition, first);
    char middle = ByteAt(condition, first + 1);
    char x = ByteAt(condition, first + 2);
    switch (middle) {
      case '<': result = (novel.counters[CounterIndex(c)] < x) && result; break;
      case '=': result = (novel.counters[CounterIndex(c)] == x) && result; break;
      case '>': result = (novel.counters[CounterIndex(c)] > x) && result; break;
      case ':':
        result = (novel.counters[CounterIndex(c)] == novel.counters[CounterIndex(x)]) && result;
        break;
      case 'O': expected = false; break;
      default:
        result = (Flag(novel, FlagNumber(Unit(condition, first))) == expected) && result;
        expected = true;
        break;
    }
  }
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
