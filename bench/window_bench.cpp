// kab-bench-window [runs [OTHER_KAB...]]: the real window on a virtual X server, as a reader starts
// it: "KAB NOVEL" on the sample novel, 開く clicked with xdotool as soon as the window has painted,
// the slot dialog's Ok pressed as soon as the dialog has painted, then the page's paint. Against the
// floor: the same three screens shown by kab-bench-window-floor, a bare Qt Widgets program, run in
// turn with KAB in every round (in an order that turns each round) so that both see the same
// machine. KAB tells its first paints on standard error when KAB_TIMING is set (the floor always
// does); this program times them on its own clock. Prints the medians over the runs: spawn to the
// window on screen, the click to the dialog on screen, the Ok key to the page on screen (both from
// the start of the xdotool that sends them, so a few milliseconds of xdotool's own start are in
// them), their sum (the start without the reader's pauses), KAB's sum as a ratio to the floor's, and
// the child's CPU time and peak memory, ended with SIGTERM once the page is up. Given other KABs
// (older builds), runs them in each round too.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/virtual_display.h"
#include "compiler/driver.h"
#include "console/console.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// KAB may take this much more than the bare Qt program.
constexpr double kGoalRatio = 1.05;

struct Start {
  bool ok = false;
  double window_ms = 0;  // spawn to the main window's first paint
  double dialog_ms = 0;  // the click on 開く to the slot dialog's first paint
  double page_ms = 0;    // the Ok key to the page's first paint
  double cpu_ms = 0;
  double peak_mb = 0;
};

// KAB's standard error read on a thread of its own, each line stamped as it comes: xdotool sleeps
// after sending a click or a key, and a paint told meanwhile must not wait for it.
class StampedLines {
 public:
  explicit StampedLines(int fd) : reader_([this, fd] { Read(fd); }) {}
  ~StampedLines() { reader_.join(); }  // after the write end has gone with KAB
  // When the first line naming that paint came, within the timeout.
  std::optional<Clock::time_point> WaitFor(const std::string& what, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& [line, when] : lines_)
        if (line.find("first paint of the " + what) != std::string::npos) found = when;
      return found.has_value() || ended_;
    });
    return found;
  }

 private:
  void Read(int fd) {
    std::string pending;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      const auto when = Clock::now();
      pending.append(buffer, size_t(n));
      std::lock_guard lock(mutex_);
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        lines_.emplace_back(pending.substr(0, end), when);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Clock::time_point>> lines_;
  bool ended_ = false;
  std::thread reader_;
};

double Between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The newest visible window of the process.
std::string LastWindow(const fs::path& xdotool, pid_t pid, const kabtest::RunOptions& options) {
  std::istringstream ids(kabtest::Run(xdotool, {"search", "--onlyvisible", "--pid", std::to_string(pid)}, options).out);
  std::string id, last;
  while (ids >> id) last = id;
  return last;
}

int ShellValue(const std::string& shell, const std::string& name) {
  const size_t at = shell.find(name + "=");
  return at == std::string::npos ? 0 : std::atoi(shell.c_str() + at + name.size() + 1);
}

Start RunOnce(const fs::path& program, const fs::path& novel, const kabtest::RunOptions& options, const kabtest::RunOptions& xdo_options,
              const fs::path& xdotool) {
  Start start;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return start;
  try {
    const auto spawned = Clock::now();
    kabtest::Process kab(program, {novel.string()}, options, kabtest::Streams{.err = fds[1]});
    ::close(fds[1]);
    fds[1] = -1;
    StampedLines lines(fds[0]);
    if (const auto window_painted = lines.WaitFor("window", std::chrono::seconds(20))) {
      start.window_ms = Between(spawned, *window_painted);
      // Button1 (開く): 48 by 26, 7 pixels into the bottom 39, its left edge 56 from the right.
      const std::string window = LastWindow(xdotool, kab.pid(), xdo_options);
      const std::string geometry = kabtest::Run(xdotool, {"getwindowgeometry", "--shell", window}, xdo_options).out;
      const int width = ShellValue(geometry, "WIDTH"), height = ShellValue(geometry, "HEIGHT");
      kabtest::Run(xdotool,
                   {"mousemove", "--window", window, std::to_string(width - 56 + 24), std::to_string(height - 39 + 20)},
                   xdo_options);
      // A click in the first few tens of milliseconds after the map is lost on the way (the pointer's
      // entry not yet seen): a pause that is no part of the figures, as a reader's hand is not.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      kabtest::Run(xdotool, {"mousedown", "1"}, xdo_options);
      // The button acts on the release.
      const auto open = Clock::now();
      kabtest::Run(xdotool, {"mouseup", "1"}, xdo_options);
      if (const auto dialog_painted = lines.WaitFor("dialog", std::chrono::seconds(20))) {
        start.dialog_ms = Between(open, *dialog_painted);
        // On a fresh slot the box asks the novel's string variables after the Ok: Return again
        // until the page comes. The figure runs from the last Return.
        for (int key = 0; key < 4 && !start.ok; ++key) {
          kabtest::Run(xdotool, {"windowfocus", "--sync", LastWindow(xdotool, kab.pid(), xdo_options)}, xdo_options);
          const auto ok = Clock::now();
          kabtest::Run(xdotool, {"key", "--clearmodifiers", "Return"}, xdo_options);
          if (const auto page_painted = lines.WaitFor("page after the dialog",
                                                      std::chrono::milliseconds(key < 3 ? 500 : 20000))) {
            start.page_ms = Between(ok, *page_painted);
            start.ok = true;
          }
        }
      }
    }
    kab.Signal(SIGTERM);
    const kabtest::Ended ended = kab.Wait();
    start.ok = start.ok && ended.exit_code == 0;
    start.cpu_ms = ended.cpu_ms;
    start.peak_mb = double(ended.peak_kib) / 1024.0;
  } catch (const std::system_error&) {
  }
  if (fds[1] >= 0) ::close(fds[1]);
  ::close(fds[0]);
  return start;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Field>
double MedianOf(const std::vector<Start>& starts, Field field) {
  std::vector<double> values;
  for (const Start& s : starts) values.push_back(field(s));
  return Median(values);
}

double Sum(const Start& s) { return s.window_ms + s.dialog_ms + s.page_ms; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = kabbench::RunsFromArgs(argc, argv);
  const std::optional<fs::path> xdotool = kabtest::FindOnPath("xdotool");
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || !xdotool) {
    std::printf("Xvfb or xdotool is not installed: no figures\n");
    return 0;
  }
  kabtest::TempDir dir("kab-bench");
  for (const char* sub : {"sample", "prog", "config", "run"}) fs::create_directories(dir.path() / sub);
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path sample = dir.path() / "sample";
  for (const char* name : {"sample.txt", "write_note.sh"})
    fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, sample / name);
  kabtest::RunOptions media_options;
  media_options.clean_env = true;
  if (kabtest::Run(kabtest::Program("kab-make-media"), {sample.string()}, media_options).exit_code != 0) {
    std::printf("kab-make-media failed; no figures\n");
    return 1;
  }
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  const int code = kab::RunKabmaker({(sample / "sample.txt").string()}, console);
  if (!kabbench::SummarizeCompile(code, console.captured())) return 1;

  kabbench::VirtualDisplay display;
  if (display.name().empty()) {
    std::printf("Xvfb did not start: no figures\n");
    return 0;
  }
  // No session bus named, as under a bare X server: the case where Qt would look for one.
  kabtest::RunOptions options;
  options.env = {{"DISPLAY", display.name()},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"KAB_TIMING", "1"},
                 {"KAB_PROGRAM_DIR", (dir.path() / "prog").string()},
                 {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                 {"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
  // The floor is not made to pay for libdbus's autolaunch under a bare X server, which KAB avoids
  // by naming a bus where nothing listens (see HideAbsentSessionBus): it is given that address.
  kabtest::RunOptions floor_options = options;
  for (auto& [name, value] : floor_options.env)
    if (name == "DBUS_SESSION_BUS_ADDRESS") value = "unix:path=" + (dir.path() / "run" / "bus").string();
  kabtest::RunOptions xdo_options;
  xdo_options.env = {{"DISPLAY", display.name()}};

  // The floor, this tree's KAB, and others (older builds) when given: in turn in every round, so
  // all see the same machine.
  std::vector<fs::path> programs = {kabtest::Program("kab-bench-window-floor"), kabtest::Program("KAB")};
  for (int a = 2; a < argc; ++a) programs.emplace_back(argv[a]);
  std::vector<std::vector<Start>> starts(programs.size());
  // The order turns by one each round, so that each program comes after each other one as often:
  // a start right after another program's end finds the X server still taking that one's windows
  // down, and the program in that place was measured up to 5 ms later.
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t p = (size_t(i) + k) % programs.size();
      const Start s = RunOnce(programs[p], sample / "sample.kab", p == 0 ? floor_options : options, xdo_options, *xdotool);
      if (!s.ok) {
        std::printf("%s, run %d: the window did not show its page; no figures\n", programs[p].c_str(), i + 1);
        return 1;
      }
      starts[p].push_back(s);
    }
  }
  const double floor_sum = MedianOf(starts[0], Sum);
  std::printf("On Xvfb, sample novel, medians of %d alternating runs (goal: KAB within %.2f x the floor)\n", runs,
              kGoalRatio);
  for (size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> sums;
    for (const Start& s : starts[p]) sums.push_back(Sum(s));
    const double sum = Median(sums);
    std::printf("%s\n  window %6.1f ms  開く to dialog %5.1f ms  Ok to page %5.1f ms  sum %6.1f ms (best %6.1f)"
                "  cpu %6.1f ms  peak %5.1f MB",
                programs[p].c_str(), MedianOf(starts[p], [](const Start& s) { return s.window_ms; }),
                MedianOf(starts[p], [](const Start& s) { return s.dialog_ms; }),
                MedianOf(starts[p], [](const Start& s) { return s.page_ms; }), sum,
                *std::min_element(sums.begin(), sums.end()), MedianOf(starts[p], [](const Start& s) { return s.cpu_ms; }),
                MedianOf(starts[p], [](const Start& s) { return s.peak_mb; }));
    if (p == 0) std::printf("  (the floor)\n");
    else std::printf("  %.2f x the floor: %s\n", sum / floor_sum, sum <= kGoalRatio * floor_sum ? "goal met" : "GOAL NOT MET");
  }
  return 0;
}
