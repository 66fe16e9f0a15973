// fuzz_check: kabcheck over an arbitrary compiled novel, in memory: the map of its blocks, the
// search from a fresh slot under small bounds, the findings, a random route, and every form of the
// report. Nothing may throw but the damage MapNovel reports, and route files stay inside their
// directory (plain, unique names).
//
// Input: a choice byte (its low three bits all set: play a random route, the other bits its seed),
// the index's length (2 bytes, little-endian), the index, then the record file: fuzz_novel's form,
// with the choice byte in place of the password.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/graph.h"
#include "checker/novel_map.h"
#include "checker/random_play.h"
#include "checker/report.h"
#include "formats/block_index.h"
#include "fuzz/fuzz_support.h"

namespace ck = kab::checker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kabfuzz::InputSplitter input(data, size);
  const uint8_t choice = input.Byte();
  const size_t index_length = input.Length16();
  const kab::BytesView index_bytes = input.Take(index_length);
  kab::engine::Story story;
  try {
    // As kabcheck loads a compiled novel.
    story.index = kab::ParseBlockIndex(index_bytes, kab::kReaderIndexCapacity);
  } catch (const kab::FormatError&) {
    return 0;
  }
  if (story.index.empty()) return 0;
  kab::engine::AttachRecords(story, kab::Bytes(input.Rest()));
  story.path_marker_text = "/novels/";
  ck::NovelMap map;
  try {
    map = ck::MapNovel(story);
  } catch (const kab::FormatError&) {
    return 0;
  }
  // Bounds small enough for many inputs a second; the states bound is the one that decides, so
  // that an input replays the same.
  ck::SearchLimits limits;
  limits.max_states = 300;
  limits.max_seconds = 5;
  limits.threads = 1;
  // A variable section that breaks the fresh slot's lines is refused as the reader's opening
  // refuses it.
  std::optional<ck::Exploration> explored;
  try {
    explored.emplace(ck::Explore(story, map, limits));
  } catch (const kab::FormatError&) {
    return 0;
  }
  const ck::Exploration& exploration = *explored;
  KAB_FUZZ_CHECK(exploration.states() > 0 && exploration.states() <= limits.max_states);
  const ck::Findings findings = ck::Analyse(exploration, map);
  std::optional<ck::RandomPlay> random;
  // A random route reads up to thousands of pages: one route, for an input in eight.
  if ((choice & 7) == 7) random = ck::PlayRandomRoutes(story, map, 1, choice >> 3, 5);
  const ck::CheckReport report{story, map, exploration, findings, random ? &*random : nullptr};
  (void)ck::FormatReport(report);
  (void)ck::FormatJson(report);
  (void)ck::FormatDot(story, map, exploration, findings);
  std::set<std::string> names;
  for (const ck::RouteFile& file : ck::RouteFiles(report)) {
    KAB_FUZZ_CHECK(!file.name.empty() && file.name != "." && file.name != "..");
    KAB_FUZZ_CHECK(file.name.find_first_of(std::string("/\0", 2)) == std::string::npos);
    KAB_FUZZ_CHECK(names.insert(file.name).second);
  }
  for (uint32_t state = 0; state < exploration.states(); state += 1 + uint32_t(exploration.states() / 8))
    (void)ck::RouteTo(exploration, state);
  return 0;
}
