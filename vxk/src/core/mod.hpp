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

}  // namespace vxk
