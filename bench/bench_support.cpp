#include "bench/bench_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "formats/cp932.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace kabbench {

void KeepHeapWarm() {
  // Large buffers would otherwise come from fresh mmap pages on every run, and whether a run pays
  // those page faults depends on what ran before it. With the heap kept, every run after the first
  // reuses warm memory, so the figures compare the work itself.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

double BestOfMs(int runs, const std::function<void()>& work) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The first time is taken as it is; without the i == 0 test the starting 0 would stay the
    // minimum.
    if (i == 0 || took.count() < best) best = took.count();
  }
  return best;
}

std::string ReadFilePlain(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  // read may return fewer bytes than asked for, so the loop goes on from done; a file that has
  // shrunk since fstat gives 0 and ends it.
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  close(fd);
  return bytes;
}

bool SummarizeCompile(int exit_code, std::string_view sjis_output) {
  std::vector<std::string_view> lines = kabtest::SplitLineViews(sjis_output);
  const std::string warning = kabtest::Sjis("警告 : ");
  const std::string line_mark = kabtest::Sjis(" -- 第");
  const std::string success = kabtest::Sjis("正常に終了しました。");
  std::map<std::string, int> warnings;
  for (std::string_view line : lines) {
    if (line.substr(0, warning.size()) != warning) continue;
    std::string_view message = line.substr(warning.size());
    // Cutting at the mark drops the line number, so one message raised on many lines is counted
    // under one key. The mark starts with a space, which is no second byte in Shift-JIS, so the
    // search cannot match from the middle of a character.
    size_t mark = message.find(line_mark);
    // Unused-block warnings carry the block name instead of a line number.
    warnings[std::string(mark == std::string_view::npos ? message : message.substr(0, mark))]++;
  }
  std::string_view last = lines.empty() ? std::string_view() : lines.back();
  std::printf("exit code %d, last line: %s\n", exit_code, kab::Cp932ToUtf8(last).c_str());
  if (warnings.empty()) std::printf("no warnings\n");
  for (const auto& [message, count] : warnings) {
    std::printf("  %5d x warning: %s\n", count, kab::Cp932ToUtf8(message).c_str());
  }
  bool ok = exit_code == 0 && last == success;
  if (!ok) {
    std::printf("--- first 40 lines of the output ---\n");
    for (size_t i = 0; i < lines.size() && i < 40; ++i) {
      std::printf("%s\n", kab::Cp932ToUtf8(lines[i]).c_str());
    }
  }
  return ok;
}

int RunsFromArgs(int argc, char** argv) {
  if (argc < 2) return 5;
  // atoi gives 0 for text that is not a number, so "x", "0" and "-3" all fall back to 5.
  int runs = std::atoi(argv[1]);
  return runs > 0 ? runs : 5;
}

double SpawnBestOfMs(int runs, const std::vector<std::string>& argv) {
  // argv needs at least the program name. The arguments are copied once here, outside the timed
  // callable.
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  return BestOfMs(runs, [&] { kabtest::Process(argv[0], args).Wait(); });
}

std::vector<double> SpawnBestOfMsAlternating(int runs, const std::vector<Spawned>& programs) {
  std::vector<double> best(programs.size(), 0);
  for (int round = 0; round < runs; ++round) {
    for (size_t i = 0; i < programs.size(); ++i) {
      const Spawned& program = programs[i];
      const std::vector<std::string> args(program.argv.begin() + 1, program.argv.end());
      // The emptying is timed too, as a shell's "> file" would be: the program it is compared with
      // replaces its old outputs.
      double ms = BestOfMs(1, [&] {
        kabtest::Streams streams;
        if (!program.output.empty())
          streams.out = ::open(program.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        kabtest::Process(program.argv[0], args, {}, streams).Wait();
        if (streams.out >= 0) ::close(streams.out);
      });
      if (round == 0 || ms < best[i]) best[i] = ms;
    }
  }
  return best;
}

void PrintRatio(const char* what, double measured_ms, const char* baseline, double baseline_ms) {
  double ratio = baseline_ms > 0 ? measured_ms / baseline_ms : 0;
  std::printf("%-32s %10.2f ms\n", what, measured_ms);
  std::printf("%-32s %10.2f ms\n", baseline, baseline_ms);
  // The goal is tested on the unrounded ratio: 3.004 prints as 3.00 and still says NOT MET.
  std::printf("ratio %.2f (goal: ratio <= 3) %s\n", ratio, ratio <= 3 ? "met" : "NOT MET");
}

}  // namespace kabbench
