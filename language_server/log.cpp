#include "language_server/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kab::lsp {

namespace {

constexpr off_t kMaxLogBytes = 1 << 20;

// Makes each missing directory of path (absolute) with mode 0700; false when one cannot be made or
// is not a directory.
bool MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (slash == std::string::npos) return true;
  }
}

int OpenIn(const std::string& directory) {
  if (directory.empty() || directory[0] != '/') return -1;
  const std::string dir = directory + "/kab";
  if (!MakeDirectories(dir)) return -1;
  const std::string path = dir + "/kab-language-server.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (st.st_size > kMaxLogBytes && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + fallback;
}

}  // namespace

Log::Log() {
  fd_ = OpenIn(FromEnvironment("XDG_STATE_HOME", "/.local/state"));
  if (fd_ < 0) fd_ = OpenIn(FromEnvironment("XDG_CACHE_HOME", "/.cache"));
}

Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

void Log::Write(std::string_view line) {
  if (fd_ < 0) return;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
  std::string all = stamp;
  all += line;
  all += '\n';
  // One write per line, so that two servers sharing the log do not mix their lines.
  if (::write(fd_, all.data(), all.size()) < 0) {
  }
}

}  // namespace kab::lsp
