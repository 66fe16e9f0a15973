// kab-bench-check [threads]: the checker's figures. kab-bench-check --novels DIR writes the sources of
// the novels it searches (planted, lattice, lattice12, maximal) to DIR instead, so that kabcheck's
// reports on them can be compared between builds. The sample novel and a novel with planted
// faults, whose generator knows the truth: precision and recall of what the search reports. The
// lattice novel (6800 blocks, lists of twelve choices, a state space that closes): the time to a
// complete answer, states per second and peak memory from one thread to all of them. The
// same lattice over twelve flags, whose state space does not close: states per second and memory
// up to the program's default bound. The maximal novel of the other benchmarks: where its readings
// stop. Each search prints its bytes per state (the peak's growth over the search) and the lattice's
// its speed-up over one thread. Goals: under 10 s on one core for up to 10^6 states, under 1 GB;
// at most 60 bytes per state; a speed-up of 10 on 15 threads.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/checker_novels.h"
#include "bench/novel_generator.h"
#include "checker/explore.h"
#include "checker/findings.h"
#include "checker/novel_map.h"
#include "checker/report.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "engine/story.h"
#include "file_io/file_io.h"
#include "tests/support/files.h"
#include "formats/block_index.h"
#include "formats/cp932.h"

namespace {

namespace ck = kab::checker;
using kabbench::fs::path;

kab::engine::Story CompileStory(const kabtest::TempDir& dir, const std::string& name, const std::string& source) {
  const path file = dir.path() / (name + ".txt");
  kab::WriteWholeFile(file, source);
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  if (kab::RunKabmaker({file.string()}, console) != 0) {
    std::printf("%s does not compile:\n%s\n", name.c_str(), kab::Cp932ToUtf8(console.captured()).c_str());
    std::exit(1);
  }
  kab::engine::Story story;
  story.index = kab::ParseBlockIndex(kab::ReadWholeFile(dir.path() / (name + ".kaj"), kab::kMaxIndexFileSize), kab::kReaderIndexCapacity);
  kab::engine::AttachRecords(story, kab::ReadWholeFile(dir.path() / (name + ".kab"), kab::kMaxRecordFileSize));
  return story;
}

// The findings in the lines the planted novel's truth is written in.
std::set<std::string> FindingLines(const ck::NovelMap& map, const ck::Findings& f) {
  auto name = [&](int b) { return b < 0 ? std::string("-") : kab::Cp932ToUtf8(map.blocks[size_t(b)].name); };
  std::set<std::string> out;
  for (const ck::EndingFinding& e : f.endings) {
    out.insert("ending " + name(e.block) + " " +
               (e.status == ck::EndingStatus::kReachable     ? "reachable " + std::to_string(e.reading)
                : e.status == ck::EndingStatus::kUnreachable ? std::string("unreachable")
                                                              : std::string("unknown")));
  }
  for (int b : f.unreachable_blocks) out.insert("unreachable " + name(b));
  for (int b : f.unused_blocks) out.insert("unused " + name(b));
  for (const ck::NeverOffered& n : f.never_offered) out.insert("never " + name(n.block) + " " + std::to_string(n.place));
  for (const ck::DeadEnd& d : f.dead_ends) out.insert("dead " + name(d.block) + " " + ck::DeadEndName(d.kind));
  return out;
}

void PrintPrecisionRecall(const char* what, const std::set<std::string>& found, const std::vector<std::string>& truth) {
  std::set<std::string> expected(truth.begin(), truth.end());
  size_t hits = 0;
  for (const std::string& line : found) hits += expected.count(line);
  std::printf("%s: %zu findings, %zu true; precision %.1f %%, recall %.1f %%\n", what, found.size(), expected.size(),
              found.empty() ? 100.0 : 100.0 * double(hits) / double(found.size()),
              expected.empty() ? 100.0 : 100.0 * double(hits) / double(expected.size()));
  for (const std::string& line : found)
    if (!expected.count(line)) std::printf("  false: %s\n", line.c_str());
  for (const std::string& line : expected)
    if (!found.count(line)) std::printf("  missed: %s\n", line.c_str());
}

// One search in a child process, so that its peak memory is its own; returns its seconds. The bytes
// per state are the peak's growth over the search, the process before it left out.
double MeasureSearch(const char* what, const kab::engine::Story& story, const ck::NovelMap& map, ck::SearchLimits limits,
                     double one_thread_seconds = 0) {
  std::fflush(stdout);
  int seconds_pipe[2];
  if (pipe(seconds_pipe) != 0) return 0;
  pid_t child = fork();
  if (child == 0) {
    close(seconds_pipe[0]);
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const ck::Exploration e = ck::Explore(story, map, limits);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double bytes_per_state = double(usage.ru_maxrss - before.ru_maxrss) * 1024.0 / double(e.states());
    std::printf("%-10s threads %2d: %9zu states %10llu edges  %7.2f s  %9.0f states/s  peak %6.0f MB  %5.0f B/state", what,
                limits.threads, e.states(), static_cast<unsigned long long>(e.edges), e.seconds,
                double(e.states()) / e.seconds, double(usage.ru_maxrss) / 1024.0, bytes_per_state);
    if (one_thread_seconds > 0) std::printf("  speed-up %5.2f", one_thread_seconds / e.seconds);
    std::printf("  %s\n", e.complete ? "complete" : e.stop == ck::StopReason::kTime ? "stopped: time" : "stopped: states");
    // What the answer keeps; the rest of the peak is the search's own (its table, the level under way).
    size_t edge_bytes = e.reopening_edges.capacity() * sizeof e.reopening_edges[0];
    for (const ck::EdgeRun& run : e.edge_runs) edge_bytes += run.bytes.capacity();
    const size_t by_state = e.parent.capacity() * 4 + e.press.capacity() + e.reading.capacity() * 2 + e.kind.capacity() +
                            (e.start_block.capacity() + e.stop_block.capacity()) * sizeof(e.start_block[0]);
    const double n = double(e.states());
    std::printf("%-10s           of each state's bytes: edges %.1f (%zu runs), arrays by state %.1f, the search's own %.1f\n",
                what, double(edge_bytes) / n, e.edge_runs.size(), double(by_state) / n,
                bytes_per_state - double(edge_bytes + by_state) / n);
    std::fflush(stdout);
    if (write(seconds_pipe[1], &e.seconds, sizeof e.seconds) != sizeof e.seconds) _exit(1);
    _exit(0);
  }
  close(seconds_pipe[1]);
  double seconds = 0;
  if (read(seconds_pipe[0], &seconds, sizeof seconds) != sizeof seconds) seconds = 0;
  close(seconds_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return seconds;
}

std::vector<int> ThreadCounts(int argc, char** argv) {
  if (argc > 1) return {std::max(1, std::atoi(argv[1]))};
  int all = int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int n = 1; n < all; n *= 2) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--novels") {
    const path out(argv[2]);
    kab::WriteWholeFile(out / "planted.txt", kab::GeneratePlantedNovel(1200, 7).source);
    kab::WriteWholeFile(out / "lattice.txt", kab::GenerateLatticeNovel(6800, 7));
    kab::WriteWholeFile(out / "lattice12.txt", kab::GenerateLatticeNovel(6800, 12));
    kab::WriteWholeFile(out / "maximal.txt", kab::GenerateMaximalNovel());
    return 0;
  }
  kabtest::TempDir dir("kab-bench");
  const std::vector<int> thread_counts = ThreadCounts(argc, argv);

  {
    const kab::engine::Story story =
        CompileStory(dir, "sample", kab::ReadWholeFile(path(KAB_SOURCE_DIR) / "examples/sample/sample.txt", kab::kMaxSourceFileSize));
    const ck::NovelMap map = ck::MapNovel(story);
    const ck::Exploration e = ck::Explore(story, map, {});
    std::printf("sample: %zu blocks, %zu states, %llu edges, %.4f s\n", map.blocks.size(), e.states(),
                static_cast<unsigned long long>(e.edges), e.seconds);
    PrintPrecisionRecall("sample", FindingLines(map, ck::Analyse(e, map)),
                         {"ending EPILOG reachable 1", "ending LAST reachable 1", "ending STARS reachable 1"});
  }

  {
    const kab::PlantedNovel planted = kab::GeneratePlantedNovel(1200, 7);
    const kab::engine::Story story = CompileStory(dir, "planted", planted.source);
    const ck::NovelMap map = ck::MapNovel(story);
    const ck::Exploration e = ck::Explore(story, map, {});
    std::printf("planted: %zu blocks, %zu states, %llu edges, %d readings, %.3f s, %s\n", map.blocks.size(),
                e.states(), static_cast<unsigned long long>(e.edges), e.readings, e.seconds,
                e.complete ? "complete" : "stopped");
    PrintPrecisionRecall("planted", FindingLines(map, ck::Analyse(e, map)), planted.truth);
  }

  {
    const kab::engine::Story story = CompileStory(dir, "lattice", kab::GenerateLatticeNovel(6800, 7));
    const ck::NovelMap map = ck::MapNovel(story);
    std::printf("lattice: %zu blocks, lists of 12 choices, 7 toggled flags\n", map.blocks.size());
    // The speed-up is against the first count's time, one thread unless a count was given.
    double first_seconds = 0;
    for (int threads : thread_counts) {
      ck::SearchLimits limits;
      limits.threads = threads;
      limits.max_seconds = 120;
      const double seconds = MeasureSearch("lattice", story, map, limits, first_seconds);
      if (first_seconds == 0) first_seconds = seconds;
    }
  }

  {
    // Twelve toggled flags: some 28 million states, far past the default bound of the program.
    const kab::engine::Story story = CompileStory(dir, "lattice12", kab::GenerateLatticeNovel(6800, 12));
    const ck::NovelMap map = ck::MapNovel(story);
    ck::SearchLimits limits;
    limits.threads = thread_counts.back();
    limits.max_seconds = 120;
    MeasureSearch("lattice12", story, map, limits);
  }

  {
    const kab::engine::Story story = CompileStory(dir, "maximal", kab::GenerateMaximalNovel());
    const ck::NovelMap map = ck::MapNovel(story);
    const ck::Relevance relevance = ck::FindRelevantVariables(story, map);
    std::printf("maximal: %zu blocks, %zu flags and %zu counters matter: up to the bound of 10^6 states\n",
                map.blocks.size(), relevance.flags.size(), relevance.counters.size());
    for (int threads : {thread_counts.front(), thread_counts.back()}) {
      ck::SearchLimits limits;
      limits.threads = threads;
      limits.max_states = 1'000'000;
      limits.max_seconds = 120;
      MeasureSearch("maximal", story, map, limits);
    }
    // Its generator makes every target exist, but not every list offer something: say where the
    // readings stop, so that a small count of states is understood.
    ck::SearchLimits limits;
    limits.max_states = 1'000'000;
    const ck::Exploration e = ck::Explore(story, map, limits);
    const ck::Findings f = ck::Analyse(e, map);
    size_t reachable = 0;
    for (const ck::EndingFinding& ending : f.endings) reachable += ending.status == ck::EndingStatus::kReachable;
    std::printf("maximal: %zu of %zu endings reachable, %zu dead ends", reachable, f.endings.size(), f.dead_ends.size());
    if (!f.dead_ends.empty())
      std::printf(", the first at %s (%s)", kab::Cp932ToUtf8(map.blocks[size_t(f.dead_ends[0].block)].name).c_str(),
                  ck::DeadEndName(f.dead_ends[0].kind));
    std::printf("\n");
  }
  return 0;
}
