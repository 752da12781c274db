#include "timer/per_second_counter.hpp"

#include <utility>

#include "timer/duration_nanos.hpp"

namespace vxk::timer {

PerSecondCounter::PerSecondCounter(TimeSource source) : timer_(std::move(source)) {
  last_latch_ = Duration::from_secs_f64(timer_.elapsed());
}

bool PerSecondCounter::count() {
  ++count_;
  const Duration e = Duration::from_secs_f64(timer_.elapsed());
  const std::uint64_t e_ns = nanos_of(e);
  const std::uint64_t last_ns = nanos_of(last_latch_);
  const Duration d = Duration::from_nanos(e_ns > last_ns ? e_ns - last_ns : 0);
  if (d.as_secs_f64() < 1.0) return false;
  rate_ = count_;
  secondary_rate_ = secondary_count_;
  count_ = 0;
  secondary_count_ = 0;
  // Forward by the whole seconds of d: the fraction of a second carries over to the next span.
  last_latch_ = Duration::from_millis(e.as_millis() - d.as_millis() % 1000);
  return true;
}

}  // namespace vxk::timer
