// kab-bench-compile [runs]: compiles the maximal novel in-process and compares the time with
// merely reading its source and splitting it into lines. Goal: the compile takes at most three
// times as long as the read, so the checks and the two jump-check passes cost little beyond I/O.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "formats/bytes.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

int main(int argc, char** argv) {
  kabbench::KeepHeapWarm();
  int runs = kabbench::RunsFromArgs(argc, argv);
  kabtest::TempDir dir("kab-bench");
  kabbench::fs::path source = dir.path() / "novel.txt";
  std::string novel = kab::GenerateMaximalNovel();
  kab::WriteWholeFile(source, novel);
  std::printf("maximal novel: %d blocks, %zu lines, %zu bytes\n", kab::kMaximalNovelBlocks,
              kabtest::SplitLineViews(novel).size(), novel.size());

  const std::vector<std::string> args{source.string()};
  int exit_code;
  std::string output;
  {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    exit_code = kab::RunKabmaker(args, console);
    output = console.captured();
  }
  if (!kabbench::SummarizeCompile(exit_code, output)) {
    std::printf("the compile did not succeed; no figures\n");
    return 1;
  }

  double compile_ms = kabbench::BestOfMs(runs, [&] {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    kab::RunKabmaker(args, console);
  });
  size_t sink = 0;
  double read_ms = kabbench::BestOfMs(runs, [&] {
    std::string text = kabbench::ReadFilePlain(source);
    sink += kabtest::SplitLineViews(text).size();
  });
  // The same through the format library's reader, which the compiler itself uses.
  double library_read_ms = kabbench::BestOfMs(runs, [&] {
    kab::Bytes text = kab::ReadWholeFile(source, kab::kMaxSourceFileSize);
    sink += kabtest::SplitLineViews(text).size();
  });
  std::printf("best of %d runs (%zu lines split)\n", runs, sink / static_cast<size_t>(2 * runs));
  std::printf("%-32s %10.2f ms (ratio %.2f)\n", "ReadWholeFile + split", library_read_ms,
              compile_ms / library_read_ms);
  kabbench::PrintRatio("RunKabmaker", compile_ms, "plain read + split into lines", read_ms);
  // The same as a person sees it: whole runs of the programs, start-up included.
  double program_ms =
      kabbench::SpawnBestOfMs(runs, {kabtest::Program("KABMAKER").string(), source.string()});
  double wc_ms = kabbench::SpawnBestOfMs(runs, {"wc", "-l", source.string()});
  std::printf("%-32s %10.2f ms\n%-32s %10.2f ms\nratio %.2f (whole runs, for information)\n",
              "KABMAKER novel.txt", program_ms, "wc -l novel.txt", wc_ms, program_ms / wc_ms);
  return 0;
}
