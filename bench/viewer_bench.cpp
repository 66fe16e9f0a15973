// kab-bench-viewer [runs]: opens the maximal novel in the reader's core on the fake toolkit of the
// tests, which draws nothing and whose clock moves only while the core waits, so a music pause
// costs no real time; then reads pages by pressing the last button again and again. Prints the time per
// opening (slot dialog, block index, user data, record file and the first page), per page and per
// save, and the peak memory. Goals: under 20 ms an opening, under 1 ms a page.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "reader/reader.h"
#include "tests/reader_probe.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/files.h"

namespace {

namespace kv = kab::reader;
using Probe = kab::reader::ReaderProbe;

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kabbench::RunsFromArgs(argc, argv);
  kabtest::TempDir dir("kab-bench");
  kab::fs::path source = dir.path() / "novel.txt";
  std::string novel = kab::GenerateMaximalNovel();
  kab::WriteWholeFile(source, novel);
  {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    int code = kab::RunKabmaker({source.string()}, console);
    if (!kabbench::SummarizeCompile(code, console.captured())) {
      std::printf("the compile did not succeed; no figures\n");
      return 1;
    }
  }
  std::printf("compiled novel: %ju bytes\n",
              static_cast<uintmax_t>(kab::fs::file_size(dir.path() / "novel.kab")));

  kabtest::FakeToolkit kit;
  // Every picture of the novel shows, as on a front.
  kit.any_picture = {{100, 100}};
  kv::Reader viewer(kit.toolkit());
  viewer.FormCreate(dir.path(), dir.path() / "novel.kab");
  using Clock = std::chrono::steady_clock;

  std::vector<double> openings, saves, pages;
  auto open = [&] {
    Clock::time_point start = Clock::now();
    viewer.Fixed1Click();
    openings.push_back(Ms(Clock::now() - start));
  };
  for (int r = 0; r < std::max(runs, 5); ++r) {
    open();
    Clock::time_point start = Clock::now();
    Probe::CloseNovel(viewer);
    saves.push_back(Ms(Clock::now() - start));
  }
  // The opening above includes the save of the novel it closes; time a bare opening too.
  std::vector<double> bare;
  for (int r = 0; r < std::max(runs, 5); ++r) {
    Probe::CloseNovel(viewer);
    Clock::time_point start = Clock::now();
    Probe::OpenNovel(viewer);
    bare.push_back(Ms(Clock::now() - start));
  }
  int target_pages = 20000;
  int ends = 0;
  while (int(pages.size()) < target_pages) {
    if (!Probe::State(viewer).novel_open) {
      ++ends;
      Probe::OpenNovel(viewer);
      continue;
    }
    int count = Probe::State(viewer).choice_count;
    Clock::time_point start = Clock::now();
    viewer.Button1Click(1 + int(pages.size()) % std::max(count, 1));
    pages.push_back(Ms(Clock::now() - start));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("opening (slot dialog, index, user data, record file, first page): median %.2f ms, best %.2f ms\n",
              Median(bare), *std::min_element(bare.begin(), bare.end()));
  std::printf("opening from the menu, with the save of the novel it closes: median %.2f ms\n", Median(openings));
  std::printf("save of a slot (temporary file, fsync, rename): median %.2f ms\n", Median(saves));
  std::printf("page: median %.5f ms, mean %.5f ms, worst %.3f ms over %zu pages (%d story ends)\n",
              Median(pages), [&] { double s = 0; for (double p : pages) s += p; return s / double(pages.size()); }(),
              *std::max_element(pages.begin(), pages.end()), pages.size(), ends);
  std::printf("peak memory: %ld KiB; error reports: %zu\n", usage.ru_maxrss, kit.errors.size());
  std::printf("goals: opening under 20 ms, page under 1 ms\n");
  return 0;
}
