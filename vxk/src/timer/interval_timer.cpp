#include "timer/interval_timer.hpp"

#include <algorithm>
#include <utility>

#include "timer/duration_nanos.hpp"

namespace vxk::timer {

IntervalTimer::IntervalTimer(TimeSource source) : timer_(std::move(source)) { timer_.reset(); }

std::uint64_t IntervalTimer::take_due_steps(const Duration& interval) {
  const Duration now = Duration::from_secs_f64(timer_.elapsed());
  const std::uint64_t e = nanos_of(now);
  // A timer reset behind the processed time starts again from now.
  const std::uint64_t h = last_processed_ ? std::min(e, nanos_of(*last_processed_)) : e;
  const std::uint64_t step = nanos_of(interval);
  // A zero interval would never catch up: it runs nothing and only records the time.
  const std::uint64_t n = step == 0 ? 0 : (e - h) / step;
  last_processed_ = step == 0 ? now : Duration::from_nanos(h + n * step);
  return n;
}

}  // namespace vxk::timer
