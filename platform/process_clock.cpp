#include "platform/process_clock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kab::platform {

namespace {

// The start in clock ticks since boot: field 22 of /proc/self/stat, counted after the command
// name's closing parenthesis, since the name may hold spaces and parentheses itself.
long long StartTicks() {
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return -1;
  ++at;
  // After the name come field 3 (the state) ... field 22 (starttime).
  for (int field = 3; field < 22; ++field) {
    while (*at == ' ') ++at;
    while (*at != ' ' && *at != '\0') ++at;
  }
  char* end = nullptr;
  const long long ticks = std::strtoll(at, &end, 10);
  return end == at ? -1 : ticks;
}

}  // namespace

double MillisecondsSinceProcessStart() {
  // Read once: the start does not move.
  static const long long start_ticks = StartTicks();
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (start_ticks < 0 || ticks_per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const double now_ms = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  return now_ms - double(start_ticks) * 1e3 / double(ticks_per_second);
}

}  // namespace kab::platform
