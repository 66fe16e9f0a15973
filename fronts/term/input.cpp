#include "fronts/term/input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kab::reader::term {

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

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 && on_wakeup ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      at_end_ = true;
      continue;
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) on_wakeup();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      at_end_ = true;
    }
  }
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
