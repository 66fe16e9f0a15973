// input: the front's event loop on a terminal or a pipe: lines from standard input, and a wakeup
// pipe that the media player's device thread writes to when a play has ended.
// Trap: lines are read through one buffer of our own, so that waiting with poll never misses a line
// that an earlier read already fetched.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kab::reader::term {

class LineInput {
 public:
  explicit LineInput(int fd) : fd_(fd) {}
  // The next line without its LF and a CR before it; the last line may lack its LF. nullopt at the
  // end of input. While it waits, on_wakeup runs whenever wake_fd is readable (-1: no such fd).
  std::optional<std::string> ReadLine(int wake_fd = -1, const std::function<void()>& on_wakeup = {});

 private:
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

// Post may be called from any thread; it never blocks.
class WakeupPipe {
 public:
  WakeupPipe();
  ~WakeupPipe();
  WakeupPipe(const WakeupPipe&) = delete;
  WakeupPipe& operator=(const WakeupPipe&) = delete;

  void Post() const;
  void Drain() const;
  // Waits at most timeout_ms for a post; drains it. Whether one came.
  bool Wait(int timeout_ms) const;
  int read_fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace kab::reader::term
