// kab-bench-screenshot [runs]: times "KAB --screenshot out.png NOVEL", a whole start of the reader up
// to the picture of its first page, on the sample novel and on the maximal novel of the compiler's
// bench, on the offscreen platform and (when Xvfb is installed) on a virtual X server. Prints the
// child's wall time, CPU time (user + system, from wait4) and peak memory (ru_maxrss), best of the
// runs. Goal: the first page within 0.3 s of wall time and under 50 MB of peak memory.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "bench/virtual_display.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"
#include "console/console.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalWallMs = 300;
constexpr double kGoalPeakMb = 50;

struct Usage {
  bool ok = false;
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_mb = 0;
};

Usage RunOnce(const std::vector<std::string>& args, const kabtest::RunOptions& options) {
  Usage usage;
  try {
    const auto start = Clock::now();
    kabtest::Process kab(kabtest::Program("KAB"), args, options);
    const kabtest::Ended ended = kab.Wait();
    usage.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    usage.ok = ended.exit_code == 0;
    usage.cpu_ms = ended.cpu_ms;
    usage.peak_mb = double(ended.peak_kib) / 1024.0;
  } catch (const std::system_error&) {
  }
  return usage;
}

bool Compile(const fs::path& source) {
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  const int code = kab::RunKabmaker({source.string()}, console);
  return kabbench::SummarizeCompile(code, console.captured());
}

// The environment of every run: this one's without a display, plus the platform's settings and
// directories of the scratch area, so no run sees another's files.
kabtest::RunOptions Environment(const fs::path& scratch, const std::string& platform, const std::string& display) {
  kabtest::RunOptions options;
  options.env = {{"DISPLAY", display.empty() ? std::nullopt : std::optional(display)},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"QT_QPA_PLATFORM", platform},
                 {"KAB_PROGRAM_DIR", (scratch / "prog").string()},
                 {"XDG_RUNTIME_DIR", (scratch / "run").string()},
                 {"XDG_CONFIG_HOME", (scratch / "config").string()}};
  return options;
}

void Measure(const char* label, int runs, const fs::path& novel, const fs::path& scratch, const std::string& platform,
             const std::string& display) {
  const fs::path png = scratch / "out.png";
  const std::vector<std::string> args = {"--screenshot", png.string(), novel.string()};
  const kabtest::RunOptions options = Environment(scratch, platform, display);
  Usage best;
  best.wall_ms = best.cpu_ms = best.peak_mb = 1e30;
  double worst_peak = 0;
  std::vector<double> walls;
  for (int i = 0; i < runs; ++i) {
    std::error_code error;
    fs::remove(png, error);
    const Usage u = RunOnce(args, options);
    if (!u.ok || !fs::exists(png)) {
      std::printf("%-26s the screenshot failed (run %d); no figures\n", label, i + 1);
      return;
    }
    walls.push_back(u.wall_ms);
    best.wall_ms = std::min(best.wall_ms, u.wall_ms);
    best.cpu_ms = std::min(best.cpu_ms, u.cpu_ms);
    best.peak_mb = std::min(best.peak_mb, u.peak_mb);
    worst_peak = std::max(worst_peak, u.peak_mb);
  }
  std::sort(walls.begin(), walls.end());
  const bool met = best.wall_ms <= kGoalWallMs && worst_peak < kGoalPeakMb;
  std::printf("%-26s wall %7.1f ms (median %7.1f)  cpu %7.1f ms  peak %6.1f MB (worst %6.1f)  %s\n", label,
              best.wall_ms, walls[walls.size() / 2], best.cpu_ms, best.peak_mb, worst_peak,
              met ? "goal met" : "GOAL NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = kabbench::RunsFromArgs(argc, argv);
  kabtest::TempDir dir("kab-bench");
  for (const char* sub : {"sample", "max", "prog", "config", "run"}) fs::create_directories(dir.path() / sub);
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);

  // The sample novel beside its pictures and sounds, and the maximal novel.
  const fs::path sample = dir.path() / "sample";
  for (const char* name : {"sample.txt", "write_note.sh"})
    fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, sample / name);
  kabtest::RunOptions media_options;
  media_options.clean_env = true;
  if (kabtest::Run(kabtest::Program("kab-make-media"), {sample.string()}, media_options).exit_code != 0) {
    std::printf("kab-make-media failed; no figures\n");
    return 1;
  }
  std::printf("sample novel:\n");
  if (!Compile(sample / "sample.txt")) return 1;
  const fs::path max_source = dir.path() / "max" / "novel.txt";
  // Its one string variable without a default gets one: a screenshot cannot type an answer.
  std::string novel = kab::GenerateMaximalNovel();
  const std::string empty_default = "%9=" + kabtest::Sjis("合言葉") + ",\r\n";
  const size_t at = novel.find(empty_default);
  if (at != std::string::npos) novel.insert(at + empty_default.size() - 2, kabtest::Sjis("ひらけごま"));
  kab::WriteWholeFile(max_source, novel);
  std::printf("maximal novel (%d blocks):\n", kab::kMaximalNovelBlocks);
  if (!Compile(max_source)) return 1;

  std::printf("\nKAB --screenshot, first page, best of %d runs (goal: <= %.0f ms wall, < %.0f MB peak)\n", runs,
              kGoalWallMs, kGoalPeakMb);
  Measure("sample, offscreen", runs, sample / "sample.kab", dir.path(), "offscreen", "");
  Measure("maximal, offscreen", runs, dir.path() / "max" / "novel.kab", dir.path(), "offscreen", "");
  if (::access("/usr/bin/Xvfb", X_OK) != 0) {
    std::printf("Xvfb is not installed: no figures on X\n");
    return 0;
  }
  kabbench::VirtualDisplay display;
  if (display.name().empty()) {
    std::printf("Xvfb did not start: no figures on X\n");
    return 0;
  }
  Measure("sample, Xvfb", runs, sample / "sample.kab", dir.path(), "xcb", display.name());
  Measure("maximal, Xvfb", runs, dir.path() / "max" / "novel.kab", dir.path(), "xcb", display.name());
  return 0;
}
