// grammar: the decoding of conditions, operations and jumps that RunPage and the checker share.
#include "engine/grammar.h"

#include "formats/block_index.h"
#include "formats/novel_file.h"
#include "formats/records.h"

namespace kab::engine {

static_assert([] {
  int others = 0;
  for (const ConditionFormRow& row : kConditionForms) others += row.middle == '\0';
  return others == 1;
}(), "one condition form takes every middle byte that no other names");
static_assert([] {
  int others = 0;
  for (const OperationFormRow& row : kOperationForms) others += row.length == 0;
  return others == 1;
}(), "one operation form takes every length that no other names");

int FlagVariable(BytesView number_text) {
  const std::optional<int32_t> n = ConvertNumber(number_text);
  return n && *n >= 1 && *n <= kFlagCount ? int(*n) : kNoVariable;
}

BytesView JumpCondition(BytesView record) {
  if (record.empty() || record[0] != '?') return {};
  const size_t comma = record.find(',');
  return comma == BytesView::npos ? BytesView() : record.substr(0, comma);
}

BytesView JumpTarget(BytesView record) {
  const size_t comma = !record.empty() && record[0] == '?' ? record.find(',') : BytesView::npos;
  return record.substr(comma == BytesView::npos ? 0 : comma + 1, kMaxBlockName);
}

int64_t JumpSectionEnd(BytesView records, int64_t from, int64_t limit) {
  RecordReader reader(records);
  reader.Seek(from);
  while (reader.Tell() < limit) {
    const BytesView record = reader.ReadRecord();
    if (record.empty() || record[0] != '?') return reader.Tell();
  }
  return -1;
}

namespace {

OperationForm FormOfLength(size_t length) {
  OperationForm other = OperationForm::kFlagList;
  for (const OperationFormRow& row : kOperationForms) {
    if (row.length == length) return row.form;
    if (row.length == 0) other = row.form;
  }
  return other;
}

}  // namespace

Operation DecodeOperation(BytesView record) {
  Operation operation;
  operation.record = record;
  operation.form = FormOfLength(record.size());
  switch (operation.form) {
    case OperationForm::kCounter:
      operation.counter = ByteAt(record, 2);
      operation.operand = ByteAt(record, 3);
      break;
    case OperationForm::kFlagCopy:
      operation.operand = ByteAt(record, 2);
      operation.first = UnitAt(record, 3);
      operation.target = UnitAt(record, 7);
      break;
    case OperationForm::kFlagJoin:
      operation.first = UnitAt(record, 2);
      operation.operand = ByteAt(record, 5);
      operation.second = UnitAt(record, 6);
      operation.target = UnitAt(record, 10);
      break;
    case OperationForm::kFlagList: break;
  }
  return operation;
}

}  // namespace kab::engine
