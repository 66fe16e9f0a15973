// bench_support: what the benchmark programs share beyond the test-support library (scratch
// directories, programs run, CR LF lines: tests/support/): best-of-N timing on the steady clock,
// the plain read that stands for "merely reading" a source, and a summary of a compiler run's
// console output.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kabbench {

namespace fs = std::filesystem;

// Call first in main: see bench_support.cpp.
void KeepHeapWarm();

// Fastest of `runs` calls, in milliseconds. The fastest run is the one least disturbed by the
// rest of the machine, which is what a ratio between two programs should compare.
double BestOfMs(int runs, const std::function<void()>& work);

// Fastest of `runs` whole runs of a program (looked up on PATH unless it has a "/"), start-up
// included, with its standard streams on /dev/null; in milliseconds.
double SpawnBestOfMs(int runs, const std::vector<std::string>& argv);
// The same for several programs in alternating rounds (one run of each a round), so that a program
// and the anchor it is compared with see the same load of a shared machine; in their order. A
// program with an output file has its standard output there, the file emptied before each run.
struct Spawned {
  std::vector<std::string> argv;
  fs::path output;
};
std::vector<double> SpawnBestOfMsAlternating(int runs, const std::vector<Spawned>& programs);

// The whole file by one fstat and plain reads: the cheapest way to have it in memory, the
// baseline the programs are measured against. Exits on failure.
std::string ReadFilePlain(const fs::path& path);

// Prints, in UTF-8, the exit code, the last line of the output and the warnings grouped by
// message. Returns whether the run ended with exit code 0 and the success line.
bool SummarizeCompile(int exit_code, std::string_view sjis_output);

// Number of runs from argv[1] (default 5).
int RunsFromArgs(int argc, char** argv);

void PrintRatio(const char* what, double measured_ms, const char* baseline, double baseline_ms);

}  // namespace kabbench
