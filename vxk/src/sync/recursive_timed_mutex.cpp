/*
 * Counts nested takings in depth_, touched only by the holder, around a single taking of the inner
 * lock.
 */
#include "sync/recursive_timed_mutex.hpp"

namespace vxk::sync {

bool RecursiveTimedMutex::lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  const auto me = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  if (!lock_.lock_for(timeout, loc)) return false;
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void RecursiveTimedMutex::unlock() {
  if (--depth_ > 0) return;
  // Cleared before unlocking; later, it could erase the next holder's id.
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  lock_.unlock();
}

}  // namespace vxk::sync
