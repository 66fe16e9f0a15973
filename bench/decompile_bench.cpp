// kab-bench-decompile [runs]: decompiles the maximal novel (compiled with a password) in-process,
// against merely copying its .kab to /dev/null, and as whole programs, KABREV against cat of the
// .kab in alternating rounds. Goal: the whole run at most twice cat. Also checks that the
// decompiled source compiles back into the same .kab.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "decompiler/decompiler.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

void CopyToNull(const kabbench::fs::path& path) {
  std::string bytes = kabbench::ReadFilePlain(path);
  int fd = open("/dev/null", O_WRONLY);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  kabbench::KeepHeapWarm();
  int runs = kabbench::RunsFromArgs(argc, argv);
  kabtest::TempDir dir("kab-bench");
  kabbench::fs::path source = dir.path() / "novel.txt";
  kabbench::fs::path stem = dir.path() / "novel";
  std::string novel = kab::GenerateMaximalNovel();
  kab::WriteWholeFile(source, novel);
  std::printf("maximal novel: %d blocks, %zu lines, %zu bytes\n", kab::kMaximalNovelBlocks,
              kabtest::SplitLineViews(novel).size(), novel.size());
  {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    int code = kab::RunKabmaker({source.string(), "secret"}, console);
    if (!kabbench::SummarizeCompile(code, console.captured())) {
      std::printf("the compile did not succeed; no figures\n");
      return 1;
    }
  }
  kabbench::fs::path kab_file = dir.path() / "novel.kab";
  std::printf("compiled novel: %ju bytes\n", static_cast<uintmax_t>(kabbench::fs::file_size(kab_file)));

  const std::vector<std::string> args{stem.string(), "secret"};
  std::string decompiled;
  {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    int code = kab::RunKabrev(args, console);
    decompiled = console.captured();
    std::printf("decompile: exit code %d, %zu lines, %zu bytes of output\n", code,
                kabtest::SplitLineViews(decompiled).size(), decompiled.size());
    if (code != 0) {
      std::printf("the decompile did not succeed; no figures\n");
      return 1;
    }
  }

  // The decompiled source, compiled again, must give the same record file.
  {
    kabbench::fs::path again = dir.path() / "again.txt";
    kab::WriteWholeFile(again, decompiled);
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    int code = kab::RunKabmaker({again.string(), "secret"}, console);
    bool same = code == 0 && kab::ReadWholeFile(dir.path() / "again.kab", kab::kMaxRecordFileSize) == kab::ReadWholeFile(kab_file, kab::kMaxRecordFileSize);
    std::printf("round trip: recompile exit code %d, .kab %s\n", code, same ? "identical" : "DIFFERS");
  }

  double decompile_ms = kabbench::BestOfMs(runs, [&] {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    kab::RunKabrev(args, console);
  });
  // As the program runs: its console flushes every 64 KiB instead of holding the whole source.
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  double to_null_ms = kabbench::BestOfMs(runs, [&] {
    kab::Console console(null_fd, kab::ConsoleEncoding::kSjis);
    kab::RunKabrev(args, console);
  });
  close(null_fd);
  double copy_ms = kabbench::BestOfMs(runs, [&] { CopyToNull(kab_file); });
  std::printf("best of %d runs\n", runs);
  std::printf("%-32s %10.2f ms\n", "RunKabrev, capturing console", decompile_ms);
  kabbench::PrintRatio("RunKabrev, console to /dev/null", to_null_ms, "copy .kab to /dev/null", copy_ms);
  // The same as a person sees it: whole runs of the programs, start-up included.
  const std::vector<double> whole = kabbench::SpawnBestOfMsAlternating(
      runs, {{{kabtest::Program("KABREV").string(), stem.string(), "secret"}, {}}, {{"cat", kab_file.string()}, {}}});
  std::printf("whole process, alternating rounds:\n");
  std::printf("%-32s %10.2f ms\n%-32s %10.2f ms\nratio %.2f (goal: ratio <= 2) %s\n",
              "KABREV novel secret > /dev/null", whole[0], "cat novel.kab > /dev/null", whole[1],
              whole[0] / whole[1], whole[0] <= 2 * whole[1] ? "met" : "NOT MET");
  return 0;
}
