#pragma once
// MutexEx<T>: a value behind a mutex whose acquisition gives up after 6 s and stops the program with
// "Timeout!" and the caller's file and line. A `Condvar` can wait on its guard.
#include <mutex>
#include <source_location>
#include <utility>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

template <class T>
class MutexEx {
 public:
  class Guard {
   public:
    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->lock_.unlock();
    }

   private:
    friend class MutexEx;
    friend class Condvar;
    explicit Guard(const MutexEx* owner) : owner_(owner) {}
    FairRwLock& raw_lock() const noexcept { return owner_->lock_; }
    const MutexEx* owner_;
  };

  template <class... Args>
  explicit MutexEx(Args&&... args) : value_(std::forward<Args>(args)...) {}

  [[nodiscard]] Guard lock(std::source_location loc = std::source_location::current()) const {
    if (!lock_.lock_for(kLockTimeout, loc)) panic_timeout(loc);
    return Guard(this);
  }

 private:
  mutable FairRwLock lock_;
  mutable T value_;
};

}  // namespace vxk::sync

namespace vxk {
using sync::MutexEx;
}
