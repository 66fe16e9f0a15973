// checker_novels: novel sources for kab-bench-check. The planted novel is a chain of segments, each
// clean or with one fault planted on purpose, and the generator writes down what an exact checker
// must report, so that precision and recall are counted, not guessed. The lattice novel has the
// compiler's most blocks, each with a list of twelve choices, over a few toggled flags: its state
// space is large but closes, which measures the time to a complete answer.
// Trap: the truth is only right while every fault is planted: a segment must not reach another's
// flags, and every block but the planted ones must stay reachable.
#pragma once

#include <string>
#include <vector>

namespace kab {

struct PlantedNovel {
  std::string source;  // Shift-JIS, CR LF
  // What the checker must find, one line each, as kab-bench-check writes its findings:
  // "ending NAME reachable R", "ending NAME unreachable", "unreachable NAME", "never NAME K",
  // "dead NAME KIND".
  std::vector<std::string> truth;
  int blocks = 0;
};

PlantedNovel GeneratePlantedNovel(int segments, unsigned seed);

// blocks clamped to 2..6800; flags 1..12 toggled by the heads.
std::string GenerateLatticeNovel(int blocks, int flags);

}  // namespace kab
