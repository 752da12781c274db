#pragma once
// RwLockEx<T>: a value behind a task-fair reader-writer lock; every acquisition gives up after 6 s and
// stops the program with "Timeout!" and the caller's file and line. Its guards are held only to copy in or
// out: a blocking helper called while one is alive is reported (`check_blocking_call`).
#include <source_location>
#include <utility>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

template <class T>
class RwLockEx {
 public:
  class ReadGuard {
   public:
    const T& operator*() const noexcept { return owner_->value_; }
    const T* operator->() const noexcept { return &owner_->value_; }
    ReadGuard(ReadGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() {
      if (owner_) owner_->lock_.unlock_shared();
    }

   private:
    friend class RwLockEx;
    explicit ReadGuard(const RwLockEx* owner) : owner_(owner) {}
    const RwLockEx* owner_;
  };

  class WriteGuard {
   public:
    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }
    WriteGuard(WriteGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
      if (owner_) owner_->lock_.unlock();
    }

   private:
    friend class RwLockEx;
    explicit WriteGuard(RwLockEx* owner) : owner_(owner) {}
    RwLockEx* owner_;
  };

  template <class... Args>
  explicit RwLockEx(Args&&... args) : value_(std::forward<Args>(args)...) {}

  [[nodiscard]] ReadGuard read(std::source_location loc = std::source_location::current()) const {
    if (!lock_.lock_shared_for(kLockTimeout, loc)) panic_timeout(loc);
    return ReadGuard(this);
  }
  [[nodiscard]] WriteGuard write(std::source_location loc = std::source_location::current()) {
    if (!lock_.lock_for(kLockTimeout, loc)) panic_timeout(loc);
    return WriteGuard(this);
  }

 private:
  mutable FairRwLock lock_;
  mutable T value_;
};

}  // namespace vxk::sync

namespace vxk {
using sync::RwLockEx;
}
