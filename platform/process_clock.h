// process_clock: how long the running process has existed, for start-up timings told from inside a
// program (KAB_TIMING) that include what happened before main: exec, the dynamic loader, the
// libraries' constructors.
#pragma once

namespace kab::platform {

// Milliseconds since the kernel started this process, on the boot-time clock. The start is
// /proc/self/stat's starttime, counted in clock ticks (sysconf(_SC_CLK_TCK), 100 a second on
// Linux): it is the start rounded down to a tick, so the figure is up to one tick (10 ms) too
// large, the same for every reading of one run; differences between two readings are exact.
// -1 when /proc cannot tell.
double MillisecondsSinceProcessStart();

}  // namespace kab::platform
