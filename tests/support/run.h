// run: programs started the way the tests, the benchmarks and the reports need them: run to the
// end with the output caught (Run); kept running while the caller measures, signals or waits for
// it (Process); or fed and read through pipes a piece at a time (PipedProcess). Every start goes
// through posix_spawn, so a caller with threads (Qt's, a report's workers) never forks its locks.
// Trap: Run reads the output to its end, so it returns only when every program holding the
// output has ended: a program the reader starts detached (the sample's note script) inherits it,
// and the tests count on its work being done when Run returns. A timeout ends the wait anyway.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kabtest {

namespace fs = std::filesystem;

struct RunOptions {
  fs::path cwd;                                             // empty: the current directory
  std::map<std::string, std::optional<std::string>> env;    // over this process's; nullopt unsets
  bool clean_env = false;                                   // the program gets env alone
  std::optional<std::string> stdin_data = std::nullopt;     // nullopt: standard input is /dev/null
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // then killed with SIGKILL
  bool err_on_terminal = false;  // Run: standard error is a pseudo-terminal (LF arrives as CR LF)
};

struct Ended {
  int exit_code = -1;      // 128 + the signal when a signal ended it
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // killed at the end of its timeout
  double cpu_ms = 0;       // user and system time
  long peak_kib = 0;       // peak resident memory
};

struct RunResult : Ended {
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error
};

// Path of a built program, e.g. Program("KABMAKER"): the tree's bin/, where the tests, the
// benchmarks and the fuzz targets are built too.
fs::path Program(const std::string& name);
fs::path SourceDir();
// The first executable regular file of that name in a directory of $PATH.
std::optional<fs::path> FindOnPath(const std::string& name);

// A program named without a "/" is looked up on PATH; one that cannot be started throws
// std::system_error.
RunResult Run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Descriptors of the caller's that the program gets as its standard input, output and error
// (-1: /dev/null), and as its descriptor 3 (-1: none), as Xvfb's -displayfd wants.
struct Streams {
  int in = -1, out = -1, err = -1, fd3 = -1;
};

// A started program. stdin_data, when given, takes the place of streams.in.
class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options = {},
          const Streams& streams = {});
  ~Process();  // one still running is killed and reaped
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Nothing once it has been waited for, so that no other process gets the signal.
  void Signal(int signal = SIGKILL) const;
  // Until it ends, or until the end of the timeout of its options, when it is killed.
  Ended Wait();

 private:
  pid_t pid_ = -1;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// A program with pipes on its standard input and output; its standard error goes to err_file
// (empty: /dev/null). The caller ignores SIGPIPE, or a write after the program has gone ends it.
class PipedProcess {
 public:
  PipedProcess(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options = {},
               const fs::path& err_file = {});
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // All of text; false when the program no longer reads (it has gone, or closed its input).
  bool Send(std::string_view text);
  void CloseInput();
  // The output up to and including the next mark; nullopt at the end of the output, or when no
  // byte came within the timeout (then timed_out()).
  std::optional<std::string> ReadUntil(std::string_view mark, std::chrono::milliseconds timeout);
  // The next n bytes of the output; nullopt as ReadUntil.
  std::optional<std::string> Read(size_t n, std::chrono::milliseconds timeout);
  bool timed_out() const { return timed_out_; }
  void Signal(int signal = SIGKILL) const { process_->Signal(signal); }
  Ended Wait() { return process_->Wait(); }

 private:
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  bool timed_out_ = false;
  std::optional<Process> process_;
};

}  // namespace kabtest
