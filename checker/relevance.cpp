#include "checker/relevance.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "engine/grammar.h"
#include "formats/novel_file.h"

namespace kab::checker {

namespace {

using engine::kNoVariable;
constexpr int kCounterBase = engine::kFirstCounterVariable;
constexpr int kVariables = engine::kStoryVariables;

// The variables a "?" record may read, every way the engine may read it.
template <typename Read>
void ConditionReads(BytesView record, Read&& read) {
  engine::ForEachConditionReading(record, [&](BytesView condition) {
    engine::ForEachConditionUnit(condition,
                                 [&](const engine::ConditionUnit& unit) { engine::ForEachVariableRead(unit, read); });
  });
}

}  // namespace

RecordUse UseOf(BytesView record) {
  RecordUse use;
  auto add = [](std::vector<int>& to, int variable) {
    if (variable != kNoVariable) to.push_back(variable);
  };
  if (!record.empty() && record[0] == '?') {
    ConditionReads(record, [&](int v) { add(use.reads, v); });
  } else if (!record.empty() && record[0] == '!') {
    engine::ForEachChange(engine::DecodeOperation(record), [&](int target, int source) {
      add(use.changes, target);
      add(use.reads, source);
    });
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
      } else if (!record.empty() && record[0] == '!') {
        engine::ForEachChange(engine::DecodeOperation(record), [&](int target, int source) {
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
