// virtual_display: Xvfb on a display of its own choosing for the benchmarks of the real window. The
// server is ended by its pid, never by name.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/run.h"

namespace kabbench {

// Xvfb on a display of its own choosing; ended by its pid.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    kabtest::RunOptions options;
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.clean_env = true;
    try {
      xvfb_.emplace("/usr/bin/Xvfb",
                    std::vector<std::string>{"-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                    options, kabtest::Streams{.fd3 = fds[1]});
    } catch (const std::system_error&) {
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (xvfb_ && std::chrono::steady_clock::now() < deadline) {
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
    if (xvfb_) {
      xvfb_->Signal(SIGTERM);
      xvfb_->Wait();
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::optional<kabtest::Process> xvfb_;
  std::string name_;
};

}  // namespace kabbench
