#include "fronts/term/input.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace kab::reader::term {

namespace {

// How long the rest of an escape sequence may take after its ESC: a terminal sends it at once, a
// person who pressed Escape sends nothing more.
constexpr int kEscapeWaitMs = 40;

}  // namespace

std::optional<std::string> LineInput::ReadLine(int wake_fd, const std::function<void()>& on_wakeup) {
  for (;;) {
    const size_t newline = buffer_.find('\n');
    if (newline != std::string::npos || (at_end_ && !buffer_.empty())) {
      const size_t end = newline == std::string::npos ? buffer_.size() : newline;
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, newline == std::string::npos ? end : end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (at_end_) return std::nullopt;

    ReadSome(wake_fd, on_wakeup, -1);
  }
}

bool LineInput::ReadSome(int wake_fd, const std::function<void()>& on_wakeup, int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t count = wake_fd >= 0 && on_wakeup ? 2 : 1;
  const int ready = poll(fds, count, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) at_end_ = true;
    return true;
  }
  if (ready == 0) return false;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) on_wakeup();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return true;
  char chunk[4096];
  const ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.append(chunk, size_t(n));
  } else if (n == 0 || errno != EINTR) {
    at_end_ = true;
  }
  return true;
}

bool LineInput::Fill(int wake_fd, const std::function<void()>& on_wakeup, int timeout_ms) {
  while (buffer_.empty()) {
    if (at_end_ || !ReadSome(wake_fd, on_wakeup, timeout_ms)) return false;
  }
  return true;
}

Key LineInput::ReadKey(int wake_fd, const std::function<void()>& on_wakeup, int timeout_ms) {
  if (!Fill(wake_fd, on_wakeup, timeout_ms)) return {at_end_ ? Key::kEnd : Key::kTimeout};
  const auto next = [this] {
    const auto byte = static_cast<unsigned char>(buffer_[0]);
    buffer_.erase(0, 1);
    return byte;
  };
  const unsigned char byte = next();
  if (byte == '\r' || byte == '\n') return {Key::kEnter};
  if (byte == 0x04) return {Key::kEnd};
  if (byte >= 0x20 && byte < 0x7F) return {Key::kChar, char(byte)};
  // Terminals send DEL for Backspace, some Ctrl-H.
  if (byte == 0x7F || byte == 0x08) return {Key::kBackspace};
  if (byte >= 0xC0) {
    // The rest of a UTF-8 character, as far as it has come.
    while (Fill(-1, {}, kEscapeWaitMs) && (static_cast<unsigned char>(buffer_[0]) & 0xC0) == 0x80) next();
    return {Key::kOther};
  }
  if (byte != 0x1B) return {Key::kOther};
  // ESC alone is Escape; ESC followed by anything but [ or O leaves that for the next key (Alt+x).
  if (!Fill(-1, {}, kEscapeWaitMs) || (buffer_[0] != '[' && buffer_[0] != 'O')) return {Key::kEscape};
  next();
  // Parameter and intermediate bytes (0x20..0x3F), then the final byte (0x40..0x7E).
  std::string parameters;
  for (int length = 0; length < 16; ++length) {
    if (!Fill(-1, {}, kEscapeWaitMs)) return {Key::kOther};
    const unsigned char c = next();
    if (c >= 0x40 && c <= 0x7E) {
      switch (c) {
        case 'A': return {Key::kUp};
        case 'B': return {Key::kDown};
        case 'C': return {Key::kRight};
        case 'D': return {Key::kLeft};
        // PageUp is ESC [ 5 ~, with modifiers ESC [ 5 ; 2 ~.
        case '~': return {parameters == "5" || parameters.starts_with("5;") ? Key::kPageUp : Key::kOther};
        default: return {Key::kOther};
      }
    }
    if (c < 0x20 || c > 0x3F) return {Key::kOther};
    parameters += char(c);
  }
  return {Key::kOther};
}

namespace {

// What the signal handlers need, set before they are installed. KeyMode exists once at a time.
int key_fd = -1;
termios saved_mode{};
termios key_mode{};
volatile sig_atomic_t in_key_mode = 0;
constexpr int kDeadlySignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction previous_actions[std::size(kDeadlySignals) + 2];

void GiveModeBack() {
  if (in_key_mode) tcsetattr(key_fd, TCSANOW, &saved_mode);
}

// The terminal's mode back, then the signal's own course (the default, as without key mode).
void OnDeadlySignal(int signal) {
  GiveModeBack();
  in_key_mode = 0;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnStop(int) {
  const int saved_errno = errno;
  const bool was = in_key_mode != 0;
  GiveModeBack();
  // Stopped here, with the terminal as the shell expects it; on continuing, key mode again.
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);
  struct sigaction again {};
  again.sa_handler = OnStop;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (was) tcsetattr(key_fd, TCSANOW, &key_mode);
  errno = saved_errno;
}

}  // namespace

KeyMode::KeyMode(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_mode) != 0) return;
  key_fd = fd;
  key_mode = saved_mode;
  key_mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
  key_mode.c_cc[VMIN] = 1;
  key_mode.c_cc[VTIME] = 0;
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit(GiveModeBack) == 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnDeadlySignal;
  for (size_t i = 0; i < std::size(kDeadlySignals); ++i) sigaction(kDeadlySignals[i], &action, &previous_actions[i]);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, &previous_actions[std::size(kDeadlySignals)]);
  active_ = true;
  Resume();
}

KeyMode::~KeyMode() {
  if (!active_) return;
  Pause();
  for (size_t i = 0; i < std::size(kDeadlySignals); ++i) sigaction(kDeadlySignals[i], &previous_actions[i], nullptr);
  sigaction(SIGTSTP, &previous_actions[std::size(kDeadlySignals)], nullptr);
}

void KeyMode::Pause() {
  if (!active_) return;
  GiveModeBack();
  in_key_mode = 0;
}

void KeyMode::Resume() {
  if (!active_) return;
  in_key_mode = 1;
  tcsetattr(key_fd, TCSANOW, &key_mode);
}

WakeupPipe::WakeupPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
}

WakeupPipe::~WakeupPipe() {
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
}

void WakeupPipe::Post() const {
  if (write_fd_ < 0) return;
  // A full pipe already holds a wakeup; losing this one loses nothing.
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(write_fd_, &byte, 1);
}

void WakeupPipe::Drain() const {
  if (read_fd_ < 0) return;
  char chunk[256];
  while (read(read_fd_, chunk, sizeof chunk) > 0) {
  }
}

bool WakeupPipe::Wait(int timeout_ms) const {
  if (read_fd_ < 0) {
    poll(nullptr, 0, timeout_ms);
    return false;
  }
  pollfd fd = {read_fd_, POLLIN, 0};
  const bool posted = poll(&fd, 1, timeout_ms) > 0 && (fd.revents & POLLIN) != 0;
  if (posted) Drain();
  return posted;
}

}  // namespace kab::reader::term
