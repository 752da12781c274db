#pragma once
// SystemTimer: a pausable play clock on the performance counter (or an injected time source).
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/timer/pausable_time.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <vxk/src/timer/timer.hpp>

namespace vxk::timer {

class SystemTimer final : public Timer {
 public:
  /// A running timer that reads 0 now.
  explicit SystemTimer(TimeSource source = &PerformanceCounter::now);
  // Copies and moves take the other timer's state under its lock; they are owner-only operations.
  SystemTimer(const SystemTimer& other);
  SystemTimer& operator=(const SystemTimer& other);

  double elapsed() override;
  void reset() override;
  void reset_to(double seconds) override;
  void pause() override;
  void resume() override;

  const TimeSource& time_source() const noexcept { return source_; }

 private:
  TimeSource source_;
  MutexEx<PausableTime> state_;
};

}  // namespace vxk::timer
