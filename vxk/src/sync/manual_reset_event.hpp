#pragma once
// ManualResetEvent: a flag that stays set until it is reset, with waits for either state that give up
// after a time-out. Its state is read without the lock (`is_set`): a real-time thread looks at it.
#include <atomic>
#include <source_location>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initial_state);
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  /// State := set; wakes every waiter.
  void set();
  /// State := unset; wakes every waiter.
  void reset();
  /// Returns when the state is set, however long that takes.
  void wait(std::source_location loc = std::source_location::current());
  /// true when the state is (or becomes) set, false when `timeout` passes first.
  bool wait_timeout(const Duration& timeout, std::source_location loc = std::source_location::current());
  /// true when the state is (or becomes) unset, false when `timeout` passes first.
  bool wait_reset_timeout(const Duration& timeout, std::source_location loc = std::source_location::current());
  bool is_set() const;
  bool is_reset() const { return !is_set(); }

 private:
  bool wait_for_state(bool wanted, const Duration& timeout, const std::source_location& loc);

  Condvar cv_;
  mutable TimedMutex state_mutex_;
  /// Changed under the mutex (the waits see every change), read without it.
  std::atomic<bool> state_;
};

}  // namespace vxk::sync

namespace vxk {
using sync::ManualResetEvent;
}
