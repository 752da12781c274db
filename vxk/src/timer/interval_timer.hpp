#pragma once
// IntervalTimer: runs a step once for every whole interval of play time, catching up after long gaps.
#include <cstdint>
#include <optional>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/timer/system_timer.hpp>

namespace vxk::timer {

class IntervalTimer {
 public:
  /// Its timer starts at 0 now; nothing has been processed yet.
  explicit IntervalTimer(TimeSource source = &PerformanceCounter::now);

  /// Runs `step` once for each whole `interval` passed since the last processed time; the remainder
  /// carries over. The first tick only records the time.
  template <class Step>
  void tick(const Duration& interval, Step&& step) {
    for (auto n = take_due_steps(interval); n > 0; --n) step();
  }

  /// The number of whole intervals due now, recorded as processed.
  std::uint64_t take_due_steps(const Duration& interval);

  SystemTimer& timer() noexcept { return timer_; }

 private:
  SystemTimer timer_;
  std::optional<Duration> last_processed_;
};

}  // namespace vxk::timer
