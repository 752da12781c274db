#pragma once
// ManualResetStateEvent<T>: a manual-reset flag that carries one parameter from the setter to a waiter.
#include <optional>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/mod.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

template <class T>
class ManualResetStateEvent {
 public:
  ManualResetStateEvent() = default;
  ManualResetStateEvent(const ManualResetStateEvent&) = delete;
  ManualResetStateEvent& operator=(const ManualResetStateEvent&) = delete;

  /// Stores `parameter` (dropping one not yet taken), then sets the state and wakes every waiter.
  /// The two mutexes are never held together here.
  void set(T parameter) {
    {
      auto guard = lock_with_timeout(parameter_mutex_);
      parameter_ = std::move(parameter);
    }
    auto guard = lock_with_timeout(state_mutex_);
    state_ = true;
    cv_.notify_all();
  }

  /// Waits until the state is set, then takes the parameter out (empty when another waiter took it
  /// first). The state stays set. A time-out is an error with code 0x800705B4.
  Result<std::optional<T>> wait_timeout(const Duration& timeout) {
    auto guard = lock_with_timeout(state_mutex_);
    const auto deadline = deadline_after(timeout);
    while (!state_) {
      if (!cv_.wait_until(guard, deadline) && !state_) {
        return fail(hresult::E_TIMEOUT, "This operation returned because the timeout period expired.");
      }
    }
    // State first, parameter second.
    auto parameter_guard = lock_with_timeout(parameter_mutex_);
    return std::exchange(parameter_, std::nullopt);
  }

 private:
  Condvar cv_;
  TimedMutex parameter_mutex_;
  std::optional<T> parameter_;
  TimedMutex state_mutex_;
  bool state_ = false;
};

}  // namespace vxk::sync

namespace vxk {
using sync::ManualResetStateEvent;
}
