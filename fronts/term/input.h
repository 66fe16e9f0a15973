// input: the front's event loop on a terminal or a pipe: lines or single keys from standard input,
// the terminal's key mode, and a wakeup pipe that the media player's device thread writes to when a
// play has ended.
// Trap: lines and keys are read through one buffer of our own, so that waiting with poll never
// misses what an earlier read already fetched; and a terminal left in key mode by a program that
// ended is unusable, so every way out (return, exit, a deadly signal, a stop) gives its mode back.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kab::reader::term {

// One key as a terminal in key mode sends it.
struct Key {
  // kTimeout: nothing came within the time ReadKey was given.
  enum Kind { kChar, kEnter, kLeft, kRight, kUp, kDown, kPageUp, kBackspace, kEscape, kOther, kEnd, kTimeout };
  Kind kind = kOther;
  char ch = 0;  // for kChar: the byte (printable ASCII, or Space)
};

class LineInput {
 public:
  explicit LineInput(int fd) : fd_(fd) {}
  // The next line without its LF and a CR before it; the last line may lack its LF. nullopt at the
  // end of input. While it waits, on_wakeup runs whenever wake_fd is readable (-1: no such fd).
  std::optional<std::string> ReadLine(int wake_fd = -1, const std::function<void()>& on_wakeup = {});
  // The next key: CR or LF is Enter, ESC [ or ESC O with a final A B C D an arrow (parameters such
  // as ESC [ 1 ; 5 C allowed), ESC [ 5 ~ PageUp, DEL or Ctrl-H Backspace, ESC alone (nothing more
  // within a moment) Escape, Ctrl-D or the end of input kEnd; another control byte, sequence or a
  // character beyond ASCII kOther.
  // With timeout_ms (not -1), kTimeout when no key has begun within it.
  Key ReadKey(int wake_fd = -1, const std::function<void()>& on_wakeup = {}, int timeout_ms = -1);

 private:
  // Fills the buffer until it holds at least one byte; false at the end of input. With a timeout,
  // false too when nothing comes within timeout_ms.
  bool Fill(int wake_fd, const std::function<void()>& on_wakeup, int timeout_ms = -1);
  // One wait of at most timeout_ms for input (running on_wakeup when wake_fd is readable) and what
  // one read gives; at_end_ once the input ends or fails. False only when the time ran out.
  bool ReadSome(int wake_fd, const std::function<void()>& on_wakeup, int timeout_ms);

  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

// Puts a terminal into key mode (no line editing, no echo; signals keys still signal) for as long as
// it lives, and gives the terminal its mode back when it ends, at exit, on a deadly signal (which
// then takes its course) and while the program is stopped (Ctrl-Z; key mode again on continuing).
// One at a time. Nothing happens for a descriptor that is not a terminal.
class KeyMode {
 public:
  explicit KeyMode(int fd);
  ~KeyMode();
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  bool active() const { return active_; }
  // The terminal's own mode for a while (a typed line with echo and editing), and key mode again.
  void Pause();
  void Resume();

 private:
  bool active_ = false;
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
