#pragma once
// The process-wide high-resolution clock, and the time source the timers read.
#include <functional>

namespace vxk::timer {

class PerformanceCounter {
 public:
  /// Seconds on the monotonic clock. A clock that cannot be read stops the program.
  static double now();
};

/// A clock in seconds that timers read; the performance counter unless a test injects a fake one.
using TimeSource = std::function<double()>;

}  // namespace vxk::timer
