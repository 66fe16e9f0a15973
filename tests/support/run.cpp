#include "tests/support/run.h"

#include <pty.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tests/support/files.h"

extern char** environ;

namespace kabtest {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Closes the descriptor it holds at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// An unlinked file under the temporary directory holding bytes, at offset 0. A program reading
// its input slowly or not at all never blocks the writer, as it would on a pipe.
int UnlinkedFile(std::string_view bytes) {
  std::string pattern = (fs::temp_directory_path() / "kabtest-io-XXXXXX").string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "mkostemp " + pattern);
  ::unlink(pattern.c_str());
  // write may take fewer bytes than asked, so each pass goes on from done.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowErrno(errno, "writing " + pattern);
    done += size_t(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  // The caller owns the descriptor. It was rewound because a duplicate shares its offset, and the
  // program would otherwise start reading at the end.
  return fd;
}

// Inherited entries named in options.env are dropped first, then those with a value are added, so
// no name appears twice through an override. With A=0, B=2 and C=3 inherited, and env setting A to
// 1 and B to nullopt, the result is C=3 and A=1.
std::vector<std::string> EnvironmentOf(const RunOptions& options) {
  std::vector<std::string> env;
  if (!options.clean_env) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (!options.env.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
  }
  for (const auto& [name, value] : options.env)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// The pointers lead into the strings' own buffers, so strings must stay alive and unchanged until
// the spawn is done. The closing null marks the end of the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Both actions run in the child, so the caller's own descriptors stay as they are. A negative
// source means /dev/null, opened with null_flags for the direction the stream needs.
void AddStream(posix_spawn_file_actions_t& actions, int target, int source, int null_flags) {
  if (source >= 0)
    posix_spawn_file_actions_adddup2(&actions, source, target);
  else
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
}

Ended EndOf(int status, const rusage& usage) {
  // 1 s and 250000 us give 1250.0 ms.
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
  Ended ended;
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A program ended by SIGKILL (9) gets 137, as a shell would report it.
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + ended.signal;
  ended.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  ended.peak_kib = usage.ru_maxrss;  // kilobytes on Linux
  return ended;
}

}  // namespace

fs::path Program(const std::string& name) { return fs::path(KAB_BIN_DIR) / name; }
fs::path SourceDir() { return fs::path(KAB_SOURCE_DIR); }

// Searches the PATH of this process, not one set in RunOptions::env. An empty entry before a colon
// stands for the current directory.
std::optional<fs::path> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (std::string_view dir : SplitLineViews(path != nullptr ? path : "/usr/bin:/bin", ":")) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    std::error_code error;
    // Directories usually pass the X_OK test too, hence the second check; its error_code form
    // keeps an unreadable candidate from throwing.
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

Process::Process(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options,
                 const Streams& streams) {
  fs::path file = program;
  if (program.native().find('/') == std::string::npos) {
    std::optional<fs::path> found = FindOnPath(program.string());
    if (!found) ThrowErrno(ENOENT, program.string() + " is not on PATH");
    file = *found;
  }
  // argv[0] is the name as the caller gave it, not the path found for it.
  std::vector<std::string> argv_strings = {program.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = EnvironmentOf(options);
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);
  // Needed only until the spawn: the program keeps its own duplicate when this one closes at the
  // end of the constructor.
  Descriptor input(options.stdin_data ? UnlinkedFile(*options.stdin_data) : -1);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  AddStream(actions, STDIN_FILENO, options.stdin_data ? input.get() : streams.in, O_RDONLY);
  AddStream(actions, STDOUT_FILENO, streams.out, O_WRONLY);
  AddStream(actions, STDERR_FILENO, streams.err, O_WRONLY);
  if (streams.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, streams.fd3, 3);
  // The change of directory happens in the child before the program is executed, so a relative
  // program path containing a "/" is resolved from options.cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // posix_spawn returns the error number instead of setting errno.
  int error = ::posix_spawn(&pid_, file.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    ThrowErrno(error, "cannot start " + program.string());
  }
  // The timeout counts from the start of the program, not from the call of Wait.
  if (options.timeout) deadline_ = std::chrono::steady_clock::now() + *options.timeout;
}

Process::~Process() {
  // The guard matters beyond saving work: kill with -1 would signal every process the caller may
  // signal, and with 0 its whole process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void Process::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Reaps the program once; a further call returns a default Ended with exit_code -1. Without a
// deadline it simply blocks.
Ended Process::Wait() {
  if (pid_ <= 0) return {};
  int status = 0;
  rusage usage{};
  bool timed_out = false;
  if (!deadline_) {
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  } else {
    // The pidfd becomes readable when the program ends; without one (an old kernel) we look often.
    Descriptor pidfd(int(::syscall(SYS_pidfd_open, pid_, 0)));
    // Each pass looks for the end first and at the clock second, so a program that has already
    // ended is not reported as timed out, even when Wait is called after the deadline.
    for (;;) {
      pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        ::kill(pid_, SIGKILL);
        // SIGKILL still leaves the program to be reaped, and this wait fills in the status and
        // usage reported below.
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        break;
      }
      if (pidfd.get() >= 0) {
        pollfd ready{pidfd.get(), POLLIN, 0};
        ::poll(&ready, 1, int(std::min<long long>(left.count(), 1000)));
      } else {
        ::usleep(2000);
      }
    }
  }
  // Once reaped, the number may be given to another process, so Signal and the destructor must no
  // longer use it.
  pid_ = -1;
  Ended ended = EndOf(status, usage);
  ended.timed_out = timed_out;
  return ended;
}

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (options.timeout) deadline = std::chrono::steady_clock::now() + *options.timeout;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe2");
  Descriptor out_read(out[0]);
  const bool err_made = options.err_on_terminal ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) == 0
                                                : ::pipe2(err, O_CLOEXEC) == 0;
  if (!err_made) {
    ::close(out[1]);
    ThrowErrno(errno, options.err_on_terminal ? "openpty" : "pipe2");
  }
  if (options.err_on_terminal) {
    ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
  }
  Descriptor err_read(err[0]);
  std::optional<Process> process;
  {
    // Our write ends close here, so the reads below end when the program's ends close.
    Descriptor out_write(out[1]), err_write(err[1]);
    process.emplace(program, args, options, Streams{.out = out[1], .err = err[1]});
  }

  RunResult result;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;  // Wait kills the program
      wait_ms = int(std::min<long long>(left.count(), 1000));
    }
    int polled = ::poll(fds, 2, wait_ms);
    if (polled < 0 && errno != EINTR) break;
    for (int i = 0; polled > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // A terminal's reading end says EIO once the program's end has closed.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  static_cast<Ended&>(result) = process->Wait();
  return result;
}

PipedProcess::PipedProcess(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options,
                           const fs::path& err_file) {
  Descriptor err(err_file.empty() ? -1 : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!err_file.empty() && err.get() < 0) ThrowErrno(errno, "open " + err_file.string());
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe2");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    ThrowErrno(errno, "pipe2");
  }
  // These ends close when the constructor returns. If our copy of the output's write end stayed
  // open, ReadUntil would never see the end of the output.
  Descriptor child_in(in[0]), child_out(out[1]);
  in_ = in[1];
  out_ = out[0];
  // The destructor does not run for a constructor that throws, so the two plain descriptors are
  // closed here.
  try {
    process_.emplace(program, args, options, Streams{.in = in[0], .out = out[1], .err = err.get()});
  } catch (...) {
    ::close(in_);
    ::close(out_);
    throw;
  }
}

PipedProcess::~PipedProcess() {
  // The program is killed and reaped before its pipes close, so it cannot react to the end of its
  // input.
  process_.reset();
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

// Blocks while the pipe is full. The timeout in the options does not cut this short, as only Wait
// acts on it.
bool PipedProcess::Send(std::string_view text) {
  if (in_ < 0) return false;
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void PipedProcess::CloseInput() {
  if (in_ >= 0) ::close(in_);
  // Makes Send return false and keeps the destructor from closing the same number twice.
  in_ = -1;
}

std::optional<std::string> PipedProcess::Read(size_t n, std::chrono::milliseconds timeout) {
  std::string out = std::move(pending_);
  pending_.clear();
  if (out.size() > n) {
    pending_ = out.substr(n);
    out.resize(n);
  }
  // Read in large pieces straight after what was pending: a message of megabytes is a few reads.
  while (out.size() < n) {
    pollfd ready{out_, POLLIN, 0};
    int polled = ::poll(&ready, 1, int(timeout.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timed_out_ = true;
      return std::nullopt;
    }
    const size_t had = out.size();
    out.resize(std::max(n, had + 65536));
    ssize_t got = ::read(out_, out.data() + had, out.size() - had);
    if (got < 0 && errno == EINTR) {
      out.resize(had);
      continue;
    }
    if (got <= 0) return std::nullopt;
    out.resize(had + size_t(got));
  }
  if (out.size() > n) {
    pending_ = out.substr(n);
    out.resize(n);
  }
  return out;
}

// Bytes after the mark stay in pending_ for the next call: with "ok\nne" pending and mark "\n", it
// returns "ok\n" and keeps "ne". The timeout applies to each wait for bytes, not to the whole
// call, so output without the mark starts it afresh.
std::optional<std::string> PipedProcess::ReadUntil(std::string_view mark, std::chrono::milliseconds timeout) {
  for (;;) {
    if (size_t end = pending_.find(mark); end != std::string::npos) {
      std::string piece = pending_.substr(0, end + mark.size());
      pending_.erase(0, end + mark.size());
      return piece;
    }
    pollfd ready{out_, POLLIN, 0};
    int polled = ::poll(&ready, 1, int(timeout.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timed_out_ = true;
      return std::nullopt;
    }
    char buffer[4096];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output leaves timed_out_ untouched, and an unfinished piece remains in pending_.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, size_t(n));
  }
}

}  // namespace kabtest
