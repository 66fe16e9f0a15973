// graph: the story's block graph in Graphviz DOT (UTF-8): blocks as nodes with their name and
// first text line, choice edges labelled with the choice text, conditional jumps dashed, no-wait
// jumps bold and blue, a failed guarded end dotted into the block below, endings with a double
// border, dead ends red, and what no reachable state enters grey.
// Trap: the graph is drawn from the novel's layout, not from the search: an edge between two
// reachable blocks may still never be taken in any reachable state.
#pragma once

#include <string>

#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/novel_map.h"
#include "engine/story.h"

namespace kab::checker {

std::string FormatDot(const engine::Story& story, const NovelMap& map, const Exploration& exploration,
                      const Findings& findings);

}  // namespace kab::checker
