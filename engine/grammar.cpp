// grammar: the decoding of conditions, operations and jumps that RunPage and the checker share.
#include "engine/grammar.h"

#include "formats/block_index.h"
#include "formats/novel_file.h"
#include "formats/records.h"

namespace kab::engine {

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

// Each operand from where its row says it stands.
Operation DecodeOperation(BytesView record) {
  const OperationFormRow& row = kab::OperationFormOfLength(record.size());
  Operation operation;
  operation.record = record;
  operation.form = row.form;
  for (const kab::Operand& operand : row.operands) {
    if (operand.shape == kab::OperandShape::kNone) break;  // the row's operands end
    switch (operand.role) {
      case kab::OperandRole::kShapeOnly: break;
      case kab::OperandRole::kCounter: operation.counter = ByteAt(record, operand.position); break;
      case kab::OperandRole::kOperand: operation.operand = ByteAt(record, operand.position); break;
      case kab::OperandRole::kFirst: operation.first = UnitAt(record, operand.position); break;
      case kab::OperandRole::kSecond: operation.second = UnitAt(record, operand.position); break;
      case kab::OperandRole::kTarget: operation.target = UnitAt(record, operand.position); break;
    }
  }
  return operation;
}

}  // namespace kab::engine
