#include "checker/relevance.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>

#include "formats/records.h"
#include "formats/user_data.h"

namespace kab::checker {

namespace {

constexpr int kNoVariable = -1;

// Variables as one number: flags 1..999, counters 1000 + 0..25.
constexpr int kCounterBase = kFlagCount + 1;
constexpr int kVariables = kCounterBase + kCounterCount;

char ByteAt(BytesView record, size_t position) {  // 1-based, 0 past the end, as the engine reads
  return position >= 1 && position <= record.size() ? record[position - 1] : '\0';
}

int FlagVariable(BytesView record, size_t first) {
  BytesView unit = first > record.size() ? BytesView() : record.substr(first - 1, 3);
  std::optional<int32_t> n = ConvertNumber(unit);
  return n && *n >= 1 && *n <= kFlagCount ? int(*n) : kNoVariable;
}

int CounterVariable(char letter) {
  return letter >= 'A' && letter <= 'Z' ? kCounterBase + (letter - 'A') : kNoVariable;
}

// The units of EvaluateCondition: c<x c=x c>x read counter c, c:d reads c and d, a middle "O" is
// NOT, anything else is a flag number.
template <typename Read>
void ConditionReads(BytesView condition, Read&& read) {
  for (size_t k = 1; k <= condition.size() / 3; ++k) {
    size_t first = 3 * k - 1;
    char c = ByteAt(condition, first);
    char middle = ByteAt(condition, first + 1);
    char x = ByteAt(condition, first + 2);
    if (middle == '<' || middle == '=' || middle == '>') {
      read(CounterVariable(c));
    } else if (middle == ':') {
      read(CounterVariable(c));
      read(CounterVariable(x));
    } else if (middle != 'O') {
      read(FlagVariable(condition, first));
    }
  }
}

// The copies of ExecuteOperation, by the record's length: 3 "!cO" with O a letter copies counter
// O into c; 9 "!sAAA=TTT" copies flag A into T; 12 "!AAAoBBB=TTT" combines A and B into T.
template <typename Copy>
void OperationCopies(BytesView record, Copy&& copy) {
  if (record.size() == 3) {
    copy(CounterVariable(ByteAt(record, 2)), CounterVariable(ByteAt(record, 3)));
  } else if (record.size() == 9) {
    char sign = ByteAt(record, 2);
    if (sign == '+' || sign == '-') copy(FlagVariable(record, 7), FlagVariable(record, 3));
  } else if (record.size() == 12) {
    copy(FlagVariable(record, 10), FlagVariable(record, 2));
    copy(FlagVariable(record, 10), FlagVariable(record, 6));
  }
}

}  // namespace

static_assert(kCounterBase == kFirstCounterVariable);

RecordUse UseOf(BytesView record) {
  RecordUse use;
  auto add = [](std::vector<int>& to, int variable) {
    if (variable != kNoVariable) to.push_back(variable);
  };
  if (!record.empty() && record[0] == '?') {
    ConditionReads(record, [&](int v) { add(use.reads, v); });
    size_t comma = record.find(',');
    if (comma != BytesView::npos) ConditionReads(record.substr(0, comma), [&](int v) { add(use.reads, v); });
  } else if (!record.empty() && record[0] == '!') {
    OperationCopies(record, [&](int target, int source) {
      add(use.changes, target);
      add(use.reads, source);
    });
    // What ExecuteOperation changes besides the copies: the counter of "!cx", and each flag of a
    // flag list, NOT or not.
    const size_t n = record.size();
    if (n == 3) {
      add(use.changes, CounterVariable(ByteAt(record, 2)));
    } else if (n != 9 && n != 12) {
      for (size_t k = 1; k <= n / 3; ++k)
        if (record.substr(3 * k - 2, 3) != "NOT") add(use.changes, FlagVariable(record, 3 * k - 1));
    }
  }
  for (std::vector<int>* list : {&use.reads, &use.changes}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return use;
}

Relevance FindRelevantVariables(const engine::Story& story, const NovelMap& map) {
  std::bitset<kVariables> matters;
  std::array<std::vector<int>, kVariables> sources;  // target -> the variables copied into it
  auto read = [&](int variable) {
    if (variable != kNoVariable) matters.set(size_t(variable));
  };
  RecordReader reader(story.records);
  for (const MappedBlock& block : map.blocks) {
    reader.Seek(block.start);
    while (reader.Tell() < block.end) {
      BytesView record = reader.ReadRecord();
      if (!record.empty() && record[0] == '?') {
        ConditionReads(record, read);
        size_t comma = record.find(',');
        if (comma != BytesView::npos) ConditionReads(record.substr(0, comma), read);
      } else if (!record.empty() && record[0] == '!') {
        OperationCopies(record, [&](int target, int source) {
          if (target != kNoVariable && source != kNoVariable) sources[size_t(target)].push_back(source);
        });
      }
    }
  }

  std::vector<int> work;
  for (int v = 0; v < kVariables; ++v)
    if (matters[size_t(v)]) work.push_back(v);
  while (!work.empty()) {
    int target = work.back();
    work.pop_back();
    for (int source : sources[size_t(target)]) {
      if (matters[size_t(source)]) continue;
      matters.set(size_t(source));
      work.push_back(source);
    }
  }

  Relevance relevance;
  for (int v = 1; v < kVariables; ++v) {
    if (!matters[size_t(v)]) continue;
    if (v < kCounterBase) {
      relevance.flags.push_back(v);
    } else {
      relevance.counters.push_back(v - kCounterBase);
    }
  }
  return relevance;
}

}  // namespace kab::checker
