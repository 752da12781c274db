/*
 * Puts the play clock's arithmetic behind a mutex; the source is read while that lock is held, so
 * reading and update form one step.
 */
#include "timer/system_timer.hpp"

#include <utility>

namespace vxk::timer {

// The base comes from source_, as the parameter is already moved from; source_ must stay declared
// before state_.
SystemTimer::SystemTimer(TimeSource source)
    : source_(std::move(source)), state_(PausableTime{.base = source_(), .paused_at = 0.0, .pause_count = 0}) {}

SystemTimer::SystemTimer(const SystemTimer& other) : source_(other.source_), state_(*other.state_.lock()) {}

SystemTimer& SystemTimer::operator=(const SystemTimer& other) {
  if (this != &other) {
    // Copied out first, so the two timers' locks are never held together.
    const PausableTime copied = *other.state_.lock();
    source_ = other.source_;
    *state_.lock() = copied;
  }
  return *this;
}

double SystemTimer::elapsed() { return state_.lock()->elapsed(source_); }

void SystemTimer::reset() { reset_to(0.0); }

void SystemTimer::reset_to(double seconds) { state_.lock()->reset_to(source_, seconds); }

void SystemTimer::pause() { state_.lock()->pause(source_); }

void SystemTimer::resume() { state_.lock()->resume(source_); }

}  // namespace vxk::timer
