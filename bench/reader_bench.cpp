// kab-bench-reader [runs]: opens the maximal novel in the reader on the fake host of the
// tests, which draws nothing and whose clock moves only while the core waits, so a music pause
// costs no real time; then turns to the page of every block in turn, each turn a press of a button
// whose choice leads to the block. Prints the time per opening (slot dialog, block index, user
// data, record file and the first page), per page turn and per save, and the peak memory. The page
// turns are timed twice: with the read marks in memory alone, and with them in a file as a front
// keeps them, over a first reading that marks every page and a second one, after a close and an
// opening, that finds them all read. Goals: under 20 ms an opening, under 1 us a page turn.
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
#include "file_io/file_io.h"
#include "reader/reader.h"
#include "tests/reader_probe.h"
#include "tests/support/fake_host.h"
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

  kabtest::FakeHost kit;
  // Every picture of the novel shows, as on a front.
  kit.any_picture = {{100, 100}};
  kv::Reader reader(kit.host());
  reader.FormCreate(dir.path(), dir.path() / "novel.kab");
  using Clock = std::chrono::steady_clock;

  std::vector<double> openings, saves, pages;
  auto open = [&] {
    Clock::time_point start = Clock::now();
    reader.Fixed1Click();
    openings.push_back(Ms(Clock::now() - start));
  };
  for (int r = 0; r < std::max(runs, 5); ++r) {
    open();
    Clock::time_point start = Clock::now();
    Probe::CloseNovel(reader);
    saves.push_back(Ms(Clock::now() - start));
  }
  // The opening above includes the save of the novel it closes; time a bare opening too.
  std::vector<double> bare;
  for (int r = 0; r < std::max(runs, 5); ++r) {
    Probe::CloseNovel(reader);
    Clock::time_point start = Clock::now();
    Probe::OpenNovel(reader);
    bare.push_back(Ms(Clock::now() - start));
  }
  // Pressing the buttons blindly runs into the generated text's jump address errors within two
  // pages, and then turns the same failed page for ever; so each reading turns to every block of
  // the index in turn, through a button press whose choice leads there.
  std::vector<kab::Bytes> blocks;
  for (const kab::IndexEntry& entry : Probe::State(reader).story.index)
    if (!kab::IsReservedName(entry.name)) blocks.push_back(entry.name);
  int ends = 0;
  // One turn to each block; returns how many of the pages shown had been read before.
  auto read = [&](std::vector<double>& times) {
    int were_read = 0;
    for (const kab::Bytes& name : blocks) {
      if (!Probe::State(reader).novel_open) {
        ++ends;
        Probe::OpenNovel(reader);
      }
      // The page's first button leads to the block, and is pressed: the turn is the reader's own,
      // with the press kept for the backlog, the block looked up and a failed page's report made.
      kv::ReaderState& state = Probe::MutableState(reader);
      if (state.choice_count < 1) {
        state.choice_count = 1;
        state.choices[0] = kv::ChoiceEntry{1, kab::Bytes(kab::engine::MessageText(kab::engine::Message::kNext)), {}, {}};
      }
      state.choices[0].target = name;
      const int button = state.choices[0].button;
      Clock::time_point start = Clock::now();
      reader.Button1Click(button);
      times.push_back(Ms(Clock::now() - start));
      if (reader.reading_aids().page_was_read()) ++were_read;
    }
    return were_read;
  };
  read(pages);
  read(pages);
  // The same readings with the marks in a file, as a front keeps them: a first reading marks every
  // page, the close writes the marks, and a second reading after the opening finds them.
  Probe::CloseNovel(reader);
  kit.read_marks_directory = dir.path().string() + "/";
  std::vector<double> first_marked, second_marked;
  Probe::OpenNovel(reader);
  const int first_read = read(first_marked);
  Probe::CloseNovel(reader);
  std::error_code no_marks;
  const uintmax_t marks_size = kab::fs::file_size(dir.path() / "novel.KAR", no_marks);
  Probe::OpenNovel(reader);
  const int second_read = read(second_marked);
  Probe::CloseNovel(reader);
  auto us = [](const std::vector<double>& v) { return Median(v) * 1000; };
  auto mean_us = [](const std::vector<double>& v) {
    double s = 0;
    for (double p : v) s += p;
    return s / double(v.size()) * 1000;
  };
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("opening (slot dialog, index, user data, record file, first page): median %.2f ms, best %.2f ms\n",
              Median(bare), *std::min_element(bare.begin(), bare.end()));
  std::printf("opening from the menu, with the save of the novel it closes: median %.2f ms\n", Median(openings));
  std::printf("save of a slot (temporary file, fsync, rename): median %.2f ms\n", Median(saves));
  std::printf("page turn, marks in memory only: median %.3f us, mean %.3f us, worst %.3f ms over %zu pages\n",
              us(pages), mean_us(pages), *std::max_element(pages.begin(), pages.end()), pages.size());
  std::printf("page turn, marks in a file (%ju bytes after the first reading):\n", marks_size);
  std::printf("  first reading: median %.3f us, mean %.3f us (%d of %zu pages read before)\n", us(first_marked),
              mean_us(first_marked), first_read, first_marked.size());
  std::printf("  second reading: median %.3f us, mean %.3f us (%d of %zu pages read before)\n",
              us(second_marked), mean_us(second_marked), second_read, second_marked.size());
  std::printf("story ends met (the novel opened again, untimed): %d\n", ends);
  std::printf("peak memory: %ld KiB; error reports (pages that failed): %zu\n", usage.ru_maxrss, kit.errors.size());
  std::printf("goals: opening under 20 ms, page turn under 1 us\n");
  return 0;
}
