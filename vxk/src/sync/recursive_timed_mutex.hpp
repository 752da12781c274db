#pragma once
// RecursiveTimedMutex: the lock layer's mutex that the thread holding it may take again, for work that nests
// (the GL device's). Built on the layer's lock, so a taking is timed and the deadlock report and the
// blocking-call check see the outermost one, which holds the lock for the nested ones.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <source_location>
#include <thread>

#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

/// Guarded by `std::unique_lock<RecursiveTimedMutex>` (see `vxk::lock_with_timeout`, `vxk/src/core/mod.hpp`); no
/// `Condvar` waits on it.
class RecursiveTimedMutex {
 public:
  RecursiveTimedMutex() = default;
  /// Waits at most `timeout` for another thread's holding to end; false when it passed. The holder gets it at
  /// once.
  bool lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc);
  /// Releases one taking; the last one releases the lock.
  void unlock();

 private:
  FairRwLock lock_;
  // Only the holder writes its own id here, so a thread that reads its own id holds the lock.
  std::atomic<std::thread::id> owner_{};
  std::uint32_t depth_ = 0;
};

}  // namespace vxk::sync
