// report: the findings for people (Shift-JIS lines, which the console shows in its encoding), as
// one JSON object for tools (UTF-8), and as kabplay --batch scripts, one per ending and dead end.
// Trap: a route is what a reader types into a fresh slot 1; on a slot already played the same
// presses lead elsewhere.
#pragma once

#include <string>
#include <vector>

#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/novel_map.h"
#include "checker/random_play.h"
#include "engine/story.h"

namespace kab::checker {

struct CheckReport {
  const engine::Story& story;
  const NovelMap& map;
  const Exploration& exploration;
  const Findings& findings;
  const RandomPlay* random = nullptr;  // when random routes were played
  // What the reader would not find or would take for another record; listed only when there is any.
  const std::vector<CommandPlace>* missing_media = nullptr;
  const std::vector<CommandPlace>* wrong_case_words = nullptr;
};

// Lines without their line ends.
std::vector<Bytes> FormatReport(const CheckReport& report);
std::string FormatJson(const CheckReport& report);

struct RouteFile {
  std::string name;  // a file name, UTF-8, unique within the report
  Bytes text;        // the batch lines, each ending in LF, and "show" last
};
std::vector<RouteFile> RouteFiles(const CheckReport& report);

// The kind's name in the JSON form and in route file names.
const char* DeadEndName(DeadEndKind kind);

}  // namespace kab::checker
