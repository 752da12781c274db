#pragma once
// Timed acquisition of a plain mutex (used with a condition variable by events and workers), and the
// weak-reference upgrade (in core/panic.hpp).
#include <mutex>
#include <source_location>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk {

/// Takes `m` within 6 s or stops the program with "Timeout!" and the caller's location. The acquisition
/// is known to the deadlock report; wait on the guard with `sync::Condvar`.
inline std::unique_lock<sync::TimedMutex> lock_with_timeout(
    sync::TimedMutex& m, std::source_location loc = std::source_location::current()) {
  if (!m.lock_for(sync::kLockTimeout, loc)) panic_timeout(loc);
  return std::unique_lock<sync::TimedMutex>(m, std::adopt_lock);
}

/// The same for a `std::timed_mutex` (for use with `std::condition_variable_any`); the deadlock report
/// does not see these acquisitions.
inline std::unique_lock<std::timed_mutex> lock_with_timeout(
    std::timed_mutex& m, std::source_location loc = std::source_location::current()) {
  std::unique_lock<std::timed_mutex> guard(m, std::try_to_lock);
  if (!guard.owns_lock() && !guard.try_lock_for(sync::kLockTimeout)) panic_timeout(loc);
  return guard;
}

}  // namespace vxk
