#pragma once
// PerSecondCounter: counts two kinds of events and latches both counts once per second.
#include <cstdint>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/timer/system_timer.hpp>

namespace vxk::timer {

class PerSecondCounter {
 public:
  explicit PerSecondCounter(TimeSource source = &PerformanceCounter::now);

  /// Counts one primary event; true when this call latched new figures (a second or more has passed
  /// since the last latch). The latch time keeps a one-second rhythm at millisecond precision.
  bool count();

  /// Counts one secondary event (the owner's own, e.g. one per drawn frame).
  void count_secondary() noexcept { ++secondary_count_; }

  /// The primary and secondary counts of the span before the last latch.
  std::uint32_t rate() const noexcept { return rate_; }
  std::uint32_t secondary_rate() const noexcept { return secondary_rate_; }

 private:
  Duration last_latch_;
  SystemTimer timer_;
  std::uint32_t rate_ = 0;
  std::uint32_t secondary_rate_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t secondary_count_ = 0;
};

}  // namespace vxk::timer
