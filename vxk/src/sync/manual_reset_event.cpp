/*
 * Both setters change the flag under the mutex before notifying, and the waits test it under that
 * mutex, so a change cannot slip between a waiter's test and its sleep. The timed waits share one
 * loop.
 */
#include "sync/manual_reset_event.hpp"

#include "core/mod.hpp"

namespace vxk::sync {

ManualResetEvent::ManualResetEvent(bool initial_state) : state_(initial_state) {}

void ManualResetEvent::set() {
  auto guard = lock_with_timeout(state_mutex_);
  state_ = true;
  cv_.notify_all();
}

void ManualResetEvent::reset() {
  auto guard = lock_with_timeout(state_mutex_);
  state_ = false;
  // Needed for wait_reset_timeout(), whose waiters sleep on this same condition variable.
  cv_.notify_all();
}

void ManualResetEvent::wait(std::source_location loc) {
  auto guard = lock_with_timeout(state_mutex_);
  while (!state_) cv_.wait(guard, loc);
}

bool ManualResetEvent::wait_timeout(const Duration& timeout, std::source_location loc) {
  return wait_for_state(true, timeout, loc);
}

bool ManualResetEvent::wait_reset_timeout(const Duration& timeout, std::source_location loc) {
  return wait_for_state(false, timeout, loc);
}

bool ManualResetEvent::wait_for_state(bool wanted, const Duration& timeout, const std::source_location& loc) {
  auto guard = lock_with_timeout(state_mutex_);
  // Every set and reset wakes every waiter; a wake-up that finds the other state waits again, but only
  // until the deadline taken here.
  const auto deadline = deadline_after(timeout);
  while (state_ != wanted) {
    // After a time-out the state is read once more, so a change that lands right at the deadline
    // still counts.
    if (!cv_.wait_until(guard, deadline, loc)) return state_ == wanted;
  }
  return true;
}

// Pairs with the store in set(): a reader that sees true also sees what the setter wrote before
// it.
bool ManualResetEvent::is_set() const { return state_.load(std::memory_order_acquire); }

}  // namespace vxk::sync
