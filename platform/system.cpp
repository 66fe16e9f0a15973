#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_path.h"

namespace kab::platform {

namespace {

bool IsExecutableFile(const Bytes& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<fs::path> SearchPath(BytesView name) {
  const char* path = std::getenv("PATH");
  BytesView list = path != nullptr ? BytesView(path) : BytesView("/bin:/usr/bin");
  for (;;) {
    size_t colon = list.find(':');
    BytesView entry = list.substr(0, colon);
    // For the shell an empty or relative entry is the current directory, or one below it: for a
    // novel's program that would be whatever directory the reader was started in (often the
    // novel's own), so only absolute entries count.
    if (!entry.empty() && entry[0] == '/') {
      Bytes candidate = Concat({entry, "/", name});
      if (IsExecutableFile(candidate)) return fs::path(candidate);
    }
    if (colon == BytesView::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

// Between fork and exec only async-signal-safe calls: the reader may have other threads (sound,
// toolkit), and one of them may have held the allocator's lock at the fork.
[[noreturn]] void ExecDetached(char* const argv[], int max_fd) {
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd > 0) {
    ::dup2(null_fd, 0);
    ::close(null_fd);
  } else if (null_fd < 0) {
    ::close(0);
  }
  if (::close_range(3, ~0u, 0) != 0) {
    for (int fd = 3; fd < max_fd; ++fd) ::close(fd);
  }
  // Ignored signals stay ignored across exec; the started program should not inherit the
  // reader's choices (a front may ignore SIGPIPE).
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      action.sa_handler = SIG_DFL;
      ::sigaction(signal_number, &action, nullptr);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

uint32_t SystemTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void StartDetached(const fs::path& program, const std::vector<Bytes>& arguments) {
  Bytes program_name = program.string();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(program_name.data());
  for (const Bytes& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  struct rlimit files {};
  int max_fd = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));

  // The double fork: the intermediate child is reaped here at once, and the program it leaves
  // behind belongs to init, so it never lingers as the reader's zombie.
  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(0);
    ExecDetached(argv.data(), max_fd);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<fs::path> FindProgram(BytesView name) {
  if (name.empty()) return std::nullopt;
  if (DosToSlashes(name).find('/') != Bytes::npos) return FindExistingFile(name);
  // A bare name is never taken from the current directory: a novel would otherwise run a file of
  // wherever its reader happened to start. The reader tries the novel directory itself.
  return SearchPath(name);
}

std::optional<bool> QueryReadOnly(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  fs::path directory = file.parent_path();
  if (directory.empty()) directory = ".";
  // access() answers EROFS on a read-only mount, which is the read-only medium of old.
  bool writable = ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
                  ::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0;
  return !writable;
}

bool CreateWriteProbe(const fs::path& file) {
  // The probe only asks whether a new file can be made here, so it is created exclusively and never
  // opened through what already stands under its name: a symbolic link planted there would have
  // the probe truncate the file it points to. What stands there is a probe a killed run left, or
  // such a link; unlink removes the name itself, never what a link points to.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(file.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(file.c_str()) == 0) fd = ::open(file.c_str(), kFlags, 0600);
  if (fd < 0) return false;
  const bool closed = ::close(fd) == 0;
  // Nothing is kept in it: left behind, it would only clutter the directory.
  ::unlink(file.c_str());
  return closed;
}

Bytes DefaultUserDataDirectory() {
  fs::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : "/tmp";
    }
    base = fs::path(home) / ".local" / "share";
  }
  fs::path directory = base / "kab";
  std::error_code ignored;
  fs::create_directories(base, ignored);
  // The reader's progress through its novels is nobody else's business.
  ::mkdir(directory.c_str(), 0700);
  return WithTrailingSlash(directory.string());
}

fs::path ProgramDirectory(const char* argv0) {
  const char* configured = std::getenv("KAB_PROGRAM_DIR");
  if (configured != nullptr && configured[0] != '\0') return WithTrailingSlash(configured);
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error && executable.is_absolute()) return WithTrailingSlash(executable.parent_path().string());
  fs::path directory = fs::path(argv0 != nullptr ? argv0 : "").parent_path();
  fs::path absolute = fs::absolute(directory.empty() ? fs::path(".") : directory, error);
  return WithTrailingSlash((error ? directory : absolute).string());
}

}  // namespace kab::platform
