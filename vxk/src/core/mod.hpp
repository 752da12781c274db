#pragma once
// Timed acquisition of the lock layer's mutexes (used with a condition variable by events and workers, and
// for the GL device's lock), and the weak-reference upgrade (in core/panic.hpp).
#include <concepts>
#include <mutex>
#include <source_location>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk {

/// Takes `m`, a timed mutex of the lock layer (`sync::TimedMutex`, or `sync::RecursiveTimedMutex`, which its
/// holder takes again at once), within 6 s or stops the program with "Timeout!" and the caller's location. The
/// acquisition is known to the deadlock report; wait on a `TimedMutex`'s guard with `sync::Condvar`.
template <class Mutex>
requires requires(Mutex& m, const std::source_location& loc) {
  { m.lock_for(sync::kLockTimeout, loc) } -> std::same_as<bool>;
}
std::unique_lock<Mutex> lock_with_timeout(Mutex& m, std::source_location loc = std::source_location::current()) {
  if (!m.lock_for(sync::kLockTimeout, loc)) panic_timeout(loc);
  return std::unique_lock<Mutex>(m, std::adopt_lock);
}

}  // namespace vxk
