// grammar_forms: the forms of the story's conditions and operations, one row each, as a machine's
// table lists each instruction once: how a record or unit of the form is told apart, where its
// operands stand, what shape a well-formed one has and what it reads. The compiler checks a source
// line against its row's shape (compiler/main_pass.cpp), the engine decodes records by the same rows
// (engine/grammar.h) and the route checker learns from them what each record reads and changes. A
// new form is a row here and its rule in the engine's evaluation or execution; an operand shape
// that the compiler's check does not know, or a part the engine's decoding does not, does not build.
// Trap: the rows say what is well-formed; the engine reads every record by them all the same, so a
// novel file not made by the compiler may hold records that fit no shape (see the `unchecked` rows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/bytes.h"

namespace kab {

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
// The shape of a well-formed unit.
enum class UnitShape : uint8_t {
  kLetters,  // a letter A to Z, the row's middle byte, a letter A to Z (the compiler upper-cases both)
  kWord,     // the row's word, exactly
  kNumber,   // a number text of 0 or more: a flag's number, 000 always holds
};
// What a unit of a form reads: the counter its first byte names, the counter its last byte names,
// the flag its three bytes number.
enum UnitReads : uint8_t { kReadsNothing = 0, kReadsFirstCounter = 1, kReadsLastCounter = 2, kReadsFlag = 4 };
struct ConditionFormRow {
  ConditionForm form;
  char middle;  // 0: every middle byte no other row names
  UnitShape shape;
  BytesView word;  // kWord: the unit as written
  uint8_t reads;
  BytesView example;  // a condition of this one unit, for tests and tools
};
// Rows of a shape stand in the order the compiler's note on a malformed condition lists them.
inline constexpr std::array<ConditionFormRow, 6> kConditionForms = {{
    {ConditionForm::kCounterIs, '=', UnitShape::kLetters, {}, kReadsFirstCounter, "?B=D"},
    {ConditionForm::kCounterBelow, '<', UnitShape::kLetters, {}, kReadsFirstCounter, "?A<C"},
    {ConditionForm::kCounterAbove, '>', UnitShape::kLetters, {}, kReadsFirstCounter, "?C>A"},
    {ConditionForm::kCountersEqual, ':', UnitShape::kLetters, {}, kReadsFirstCounter | kReadsLastCounter, "?D:E"},
    {ConditionForm::kNot, 'O', UnitShape::kWord, "NOT", kReadsNothing, "?NOT"},
    {ConditionForm::kFlag, '\0', UnitShape::kNumber, {}, kReadsFlag, "?012"},
}};

static_assert([] {
  int others = 0;
  for (const ConditionFormRow& row : kConditionForms) {
    others += row.middle == '\0';
    if ((row.shape == UnitShape::kWord) != (row.word.size() == 3)) return false;
    if (row.shape == UnitShape::kWord && row.word[1] != row.middle) return false;
  }
  return others == 1;
}(), "one condition form takes every middle byte that no other names; a word is a unit with its row's middle");

// Whether a unit of three bytes is a word of the table (a unit, so three bytes too): byte by byte,
// which the checks of every line do without a call.
constexpr bool IsWordUnit(BytesView unit, BytesView word) {
  return unit.size() == 3 && unit[0] == word[0] && unit[1] == word[1] && unit[2] == word[2];
}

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
inline const ConditionFormRow& ConditionFormOfMiddle(char middle) {
  return kConditionForms[kConditionFormOfMiddle[uint8_t(middle)]];
}
// The shape of the row for each middle byte, for checks that need only that.
inline constexpr std::array<UnitShape, 256> kUnitShapeOfMiddle = [] {
  std::array<UnitShape, 256> shapes{};
  for (size_t m = 0; m < shapes.size(); ++m) shapes[m] = kConditionForms[kConditionFormOfMiddle[m]].shape;
  return shapes;
}();

// Whether byte is one of bytes: by hand, which the checks of every line do without a call.
constexpr bool IsOneOf(char byte, BytesView bytes) {
  for (const char b : bytes)
    if (b == byte) return true;
  return false;
}

// ---- Operations: "!" records, whose form is chosen by their length alone; each operand stands at
// a fixed byte of the record (counted from 1).
enum class OperationForm : uint8_t {
  kCounter,   // 3: !cO counter c by operand O: + - a step, 0..@ a letter A..Q, A..Z that counter's
  kFlagCopy,  // 9: !sAAA=TTT flag T becomes A (s "+") or not A (s "-"); another s changes nothing
  kFlagJoin,  // 12: !AAAoBBB=TTT flag T becomes A or B (o "+"), else A and B
  kFlagList,  // any other length: !UUU... each flag set, "NOT" makes only the next one false
};
// The shape of a well-formed operand.
enum class OperandShape : uint8_t {
  kNone,          // no operand: the end of the row's list
  kCounter,       // 1 byte: a letter A to Z
  kCounterValue,  // 1 byte: "+" or "-", "0" to "@", or a letter A to Z
  kOneOf,         // 1 byte: one of the operand's bytes
  kFlagSource,    // 3 bytes: a number text of 0 or more (000 reads as a flag that holds)
  kFlagTarget,    // 3 bytes: a number text of 1 or more
  kFlagUnits,     // every byte to the end, one unit of three or more: each the word NOT or a flag target
};
// Which part of the decoded operation an operand is.
enum class OperandRole : uint8_t { kShapeOnly, kCounter, kOperand, kFirst, kSecond, kTarget };
struct Operand {
  uint8_t position = 0;  // its first byte
  OperandShape shape = OperandShape::kNone;
  OperandRole role = OperandRole::kShapeOnly;
  BytesView bytes{};  // kOneOf: the bytes it may be; kFlagUnits: the word
};
inline constexpr size_t kMaxOperands = 5;
struct OperationFormRow {
  OperationForm form;
  size_t length;  // 0: every length no other row names
  std::array<Operand, kMaxOperands> operands;  // in the record's order
  std::array<BytesView, 3> examples;  // well-formed records of this form, for tests and tools
  // A record of this form whose operands fit no shape, as a file not made by the compiler may hold
  // it; empty where the engine changes nothing for such a record (a counter's other operands).
  BytesView unchecked;
};
inline constexpr BytesView kNotUnit = "NOT";
inline constexpr std::array<OperationFormRow, 4> kOperationForms = {{
    {OperationForm::kCounter,
     3,
     {{{2, OperandShape::kCounter, OperandRole::kCounter}, {3, OperandShape::kCounterValue, OperandRole::kOperand}}},
     {"!AB", "!C+", "!D5"},
     {}},
    {OperationForm::kFlagCopy,
     9,
     {{{2, OperandShape::kOneOf, OperandRole::kOperand, "+-"},
       {3, OperandShape::kFlagSource, OperandRole::kFirst},
       {6, OperandShape::kOneOf, OperandRole::kShapeOnly, "="},
       {7, OperandShape::kFlagTarget, OperandRole::kTarget}}},
     {"!+001=002", "!-003=004", "!+000=006"},
     "!*005=006"},
    {OperationForm::kFlagJoin,
     12,
     {{{2, OperandShape::kFlagSource, OperandRole::kFirst},
       {5, OperandShape::kOneOf, OperandRole::kOperand, "+*"},
       {6, OperandShape::kFlagSource, OperandRole::kSecond},
       {9, OperandShape::kOneOf, OperandRole::kShapeOnly, "="},
       {10, OperandShape::kFlagTarget, OperandRole::kTarget}}},
     {"!001+002=003", "!004*005=006", "!007+007=008"},
     "!004-005=006"},
    {OperationForm::kFlagList,
     0,
     {{{2, OperandShape::kFlagUnits, OperandRole::kShapeOnly, kNotUnit}}},
     {"!001NOT002", "!003", "!NOT004005006"},
     "!001NOT0020"},
}};

// Bytes an operand of a shape covers; kFlagUnits: the rest of the record.
constexpr size_t OperandLength(OperandShape shape) {
  switch (shape) {
    case OperandShape::kNone: return 0;
    case OperandShape::kCounter:
    case OperandShape::kCounterValue:
    case OperandShape::kOneOf: return 1;
    case OperandShape::kFlagSource:
    case OperandShape::kFlagTarget:
    case OperandShape::kFlagUnits: return 3;
  }
  return 0;
}

static_assert([] {
  int others = 0;
  for (const OperationFormRow& row : kOperationForms) {
    others += row.length == 0;
    // The operands of a row of fixed length stand in order, apart, and end where the record ends;
    // a list of units takes the rest of a record of any other length.
    size_t next = 2;
    for (const Operand& operand : row.operands) {
      if (operand.shape == OperandShape::kNone) break;
      if (operand.position != next) return false;
      if (operand.shape == OperandShape::kFlagUnits) {
        if (row.length != 0 || operand.bytes.size() != 3) return false;
        next = 0;
        break;
      }
      next += OperandLength(operand.shape);
    }
    if (row.length != 0 && next != row.length + 1) return false;
    if (row.length == 0 && next != 0) return false;
  }
  return others == 1;
}(), "one operation form takes every length that no other names, and each row's operands fill it");

// The row for each record length (a record holds at most 255 bytes), from the table.
inline constexpr std::array<uint8_t, 256> kOperationFormOfLength = [] {
  std::array<uint8_t, 256> rows{};
  size_t other = 0;
  for (size_t r = 0; r < kOperationForms.size(); ++r)
    if (kOperationForms[r].length == 0) other = r;
  rows.fill(uint8_t(other));
  for (size_t r = 0; r < kOperationForms.size(); ++r)
    if (kOperationForms[r].length != 0) rows[kOperationForms[r].length] = uint8_t(r);
  return rows;
}();
inline const OperationFormRow& OperationFormOfLength(size_t length) {
  return kOperationForms[length < kOperationFormOfLength.size() ? kOperationFormOfLength[length]
                                                                 : kOperationFormOfLength[0]];
}

}  // namespace kab
