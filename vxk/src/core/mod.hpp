#pragma once
// Timed acquisition of a plain mutex (the lock layer's mutex, used with condition variables by events),
// and the weak-reference upgrade (in core/panic.hpp).
#include <mutex>
#include <source_location>

#include <vxk/core/panic.hpp>
#include <vxk/sync/lock_layer.hpp>

namespace vxk {

/// Takes `m` within 6 s or stops the program with "Timeout!" and the caller's location.
inline std::unique_lock<std::timed_mutex> lock_with_timeout(
    std::timed_mutex& m, std::source_location loc = std::source_location::current()) {
  std::unique_lock<std::timed_mutex> guard(m, std::try_to_lock);
  if (!guard.owns_lock() && !guard.try_lock_for(sync::kLockTimeout)) panic_timeout(loc);
  return guard;
}

}  // namespace vxk
