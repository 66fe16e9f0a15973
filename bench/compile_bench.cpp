// kab-bench-compile [runs]: compiles the maximal novel and compares the time with copying its
// source (reading it and writing it as a new file beside it), in-process, and as whole programs
// with KABMAKER against cat of the source into a new file (and cp, which copies inside the kernel,
// for information), in alternating rounds. Goal:
// the whole compile at most three times cat (two the aim), so the checks, the jump check and the
// six outputs cost little beyond the I/O. Reading and splitting the source into lines is printed as
// well, for the share of the main pass.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "file_io/file_io.h"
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
  const kabbench::fs::path copy = dir.path() / "copy.txt";
  double copy_ms = kabbench::BestOfMs(runs, [&] {
    kab::WriteWholeFile(copy, kabbench::ReadFilePlain(source), kab::OutputFile::Create::kReplace);
  });
  std::printf("best of %d runs (%zu lines split)\n", runs, sink / static_cast<size_t>(2 * runs));
  std::printf("%-32s %10.2f ms (ratio %.2f)\n", "plain read + split into lines", read_ms, compile_ms / read_ms);
  std::printf("%-32s %10.2f ms (ratio %.2f)\n", "ReadWholeFile + split", library_read_ms,
              compile_ms / library_read_ms);
  std::printf("in-process:\n");
  kabbench::PrintRatio("RunKabmaker", compile_ms, "copy of the source", copy_ms);
  // The same as a person sees it: whole runs of the programs, start-up included.
  const std::vector<double> whole = kabbench::SpawnBestOfMsAlternating(
      runs, {{{kabtest::Program("KABMAKER").string(), source.string()}, {}},
             {{"cat", source.string()}, copy},
             {{"cp", source.string(), copy.string()}, {}}});
  std::printf("whole process, alternating rounds:\n");
  kabbench::PrintRatio("KABMAKER novel.txt", whole[0], "cat novel.txt > copy.txt", whole[1]);
  std::printf("%-32s %10.2f ms (KABMAKER's ratio to it %.2f)\n", "cp novel.txt copy.txt", whole[2],
              whole[0] / whole[2]);
  return 0;
}
