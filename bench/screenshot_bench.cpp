// kab-bench-screenshot [runs]: times "KAB --screenshot out.png NOVEL", a whole start of the reader up
// to the picture of its first page, on the sample novel and on the maximal novel of the compiler's
// bench, on the offscreen platform and (when Xvfb is installed) on a virtual X server. Prints the
// child's wall time, CPU time (user + system, from wait4) and peak memory (ru_maxrss), best of the
// runs. Goal: the first page within 0.3 s of wall time and under 50 MB of peak memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/novel_generator.h"
#include "compiler/driver.h"
#include "formats/bytes.h"
#include "console/console.h"
#include "formats/cp932.h"

extern char** environ;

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

double Ms(const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; }

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One run of the program with the environment; output to /dev/null, or fd 3 to pass_fd.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int pass_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
  pid_t pid = -1;
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Usage RunOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Usage usage;
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, env);
  if (pid < 0) return usage;
  int status = 0;
  rusage resources{};
  if (::wait4(pid, &status, 0, &resources) != pid) return usage;
  usage.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.cpu_ms = Ms(resources.ru_utime) + Ms(resources.ru_stime);
  usage.peak_mb = double(resources.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return usage;
}

// Xvfb on a display of its own choosing; ended by its pid.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                 {"PATH=/usr/bin:/bin"}, fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (pid_ > 0 && Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

std::string Sjis(const char* utf8) { return kab::Utf8ToCp932(utf8).value_or(""); }

bool Compile(const fs::path& source) {
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  const int code = kab::RunKabmaker({source.string()}, console);
  return kabbench::SummarizeCompile(code, console.captured());
}

// The environment of every run: this one's without a display, plus the platform's settings and
// directories of the scratch area, so no run sees another's files.
std::vector<std::string> Environment(const fs::path& scratch, const std::string& platform, const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const char* key : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KAB_PROGRAM_DIR=",
                            "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="})
      replaced = replaced || entry.rfind(key, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=" + platform);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  env.push_back("KAB_PROGRAM_DIR=" + (scratch / "prog").string());
  env.push_back("XDG_RUNTIME_DIR=" + (scratch / "run").string());
  env.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  return env;
}

void Measure(const char* label, int runs, const fs::path& novel, const fs::path& scratch, const std::string& platform,
             const std::string& display) {
  const fs::path png = scratch / "out.png";
  const std::vector<std::string> argv = {kabbench::SiblingProgram("KAB").string(), "--screenshot", png.string(),
                                         novel.string()};
  const std::vector<std::string> env = Environment(scratch, platform, display);
  Usage best;
  best.wall_ms = best.cpu_ms = best.peak_mb = 1e30;
  double worst_peak = 0;
  std::vector<double> walls;
  for (int i = 0; i < runs; ++i) {
    std::error_code error;
    fs::remove(png, error);
    const Usage u = RunOnce(argv, env);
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
  kabbench::ScratchDir dir;
  for (const char* sub : {"sample", "max", "prog", "config", "run"}) fs::create_directories(dir.path() / sub);
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);

  // The sample novel beside its pictures and sounds, and the maximal novel.
  const fs::path sample = dir.path() / "sample";
  for (const char* name : {"sample.txt", "write_note.sh"})
    fs::copy_file(fs::path(KAB_SOURCE_DIR) / "examples/sample" / name, sample / name);
  const pid_t media = Spawn({kabbench::SiblingProgram("kab-make-media").string(), sample.string()}, {});
  int status = 0;
  if (media < 0 || ::waitpid(media, &status, 0) != media || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("kab-make-media failed; no figures\n");
    return 1;
  }
  std::printf("sample novel:\n");
  if (!Compile(sample / "sample.txt")) return 1;
  const fs::path max_source = dir.path() / "max" / "novel.txt";
  // Its one string variable without a default gets one: a screenshot cannot type an answer.
  std::string novel = kab::GenerateMaximalNovel();
  const std::string empty_default = "%9=" + Sjis("合言葉") + ",\r\n";
  const size_t at = novel.find(empty_default);
  if (at != std::string::npos) novel.insert(at + empty_default.size() - 2, Sjis("ひらけごま"));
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
  VirtualDisplay display;
  if (display.name().empty()) {
    std::printf("Xvfb did not start: no figures on X\n");
    return 0;
  }
  Measure("sample, Xvfb", runs, sample / "sample.kab", dir.path(), "xcb", display.name());
  Measure("maximal, Xvfb", runs, dir.path() / "max" / "novel.kab", dir.path(), "xcb", display.name());
  return 0;
}
