#pragma once
// Counter: an integer that steps from begin to end once per interval, either stopping at the end
// (one-shot readings) or wrapping to begin (loop readings). Readings advance it first.
#include <cstdint>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/timer/interval_timer.hpp>

namespace vxk::timer {

class Counter {
 public:
  /// A running counter at `begin`; end below begin becomes begin, an interval below 1 ms becomes 1 ms.
  Counter(std::int32_t begin, std::int32_t end, const Duration& interval, TimeSource source = &PerformanceCounter::now);
  /// A counter that never advances: begin = end = value = 0, not running.
  static Counter new_stopped(TimeSource source = &PerformanceCounter::now);

  /// Restarts this counter in place, as the constructor does (with a fresh interval timer).
  void start(std::int32_t begin, std::int32_t end, const Duration& interval);
  /// Freezes the counter's time and clears running.
  void stop();

  // One-shot readings: the value holds at end.
  std::int32_t value();
  float progress();
  bool is_running();
  bool is_stopped();
  bool reached_end();
  bool is_counting();

  // Loop readings: after end comes begin.
  std::int32_t loop_value();
  float loop_progress();

 private:
  explicit Counter(TimeSource source);
  void advance_one_shot();
  void advance_loop();
  float ratio() const;

  Duration interval_;
  IntervalTimer timer_;
  std::int32_t begin_ = 0;
  std::int32_t end_ = 0;
  std::int32_t value_ = 0;
  bool running_ = false;
};

}  // namespace vxk::timer
