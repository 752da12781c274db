#pragma once
// PiMutex: the lock layer's mutex with priority inheritance, and PiLockEx<T>, a value behind one. It is the one
// lock a thread of real-time priority (the sound's) may share with threads of ordinary priority: while such a
// thread waits for it, the kernel runs its holder at the waiter's priority, so that a holder the drawing pushed
// off the processor does not keep the sound waiting. Like the layer's other locks, every acquisition gives up after
// 6 s and stops the program with "Timeout!" and the caller's file and line, and its guards count for the deadlock
// report and the blocking check. It is recursive: a thread that holds it takes it again at once.
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <source_location>
#include <utility>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::sync {

class PiMutex {
 public:
  PiMutex();
  ~PiMutex();
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  /// Waits at most `timeout`; false when it passed. The caller stops the program.
  bool lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc);
  void unlock();

  std::uint64_t id() const noexcept { return id_; }

 private:
  pthread_mutex_t m_;
  const std::uint64_t id_;
};

/// A value behind a `PiMutex`. `read` and `write` are both exclusive (the value is only copied in or out under
/// them); they are there so that a value may move here from an `RwLockEx` unchanged at its callers.
/// Marks the calling thread as running a real-time thread's work (a period of the sound), or no longer; returns
/// what it was. In builds that check (see `check_blocking_call`), such a thread taking a lock of this layer that
/// has no priority inheritance is reported once for each place: "Real-time thread (name) takes a lock without
/// priority inheritance at [file, line N]…", logged as an error and written to stderr, and the program stops
/// when ZORVAN_BLOCKING_CHECK is "stop" (the test suite sets it).
bool set_real_time_thread(bool on) noexcept;
bool is_real_time_thread() noexcept;

/// The calling thread marked for one scope (`set_real_time_thread`), put back as it was when the scope ends.
class RealTimeScope {
 public:
  RealTimeScope() noexcept : was_(set_real_time_thread(true)) {}
  ~RealTimeScope() { set_real_time_thread(was_); }
  RealTimeScope(const RealTimeScope&) = delete;
  RealTimeScope& operator=(const RealTimeScope&) = delete;

 private:
  bool was_;
};

template <class T>
class PiLockEx {
  template <bool Const>
  class BasicGuard {
   public:
    using Value = std::conditional_t<Const, const T, T>;
    Value& operator*() const noexcept { return owner_->value_; }
    Value* operator->() const noexcept { return &owner_->value_; }
    BasicGuard(BasicGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    BasicGuard& operator=(BasicGuard&&) = delete;
    ~BasicGuard() {
      if (owner_) owner_->lock_.unlock();
    }

   private:
    friend class PiLockEx;
    explicit BasicGuard(const PiLockEx* owner) : owner_(owner) {}
    const PiLockEx* owner_;
  };

 public:
  using Guard = BasicGuard<false>;
  using ReadGuard = BasicGuard<true>;
  using WriteGuard = Guard;

  template <class... Args>
  explicit PiLockEx(Args&&... args) : value_(std::forward<Args>(args)...) {}

  [[nodiscard]] Guard lock(std::source_location loc = std::source_location::current()) const {
    if (!lock_.lock_for(kLockTimeout, loc)) panic_timeout(loc);
    return Guard(this);
  }
  [[nodiscard]] ReadGuard read(std::source_location loc = std::source_location::current()) const {
    if (!lock_.lock_for(kLockTimeout, loc)) panic_timeout(loc);
    return ReadGuard(this);
  }
  [[nodiscard]] Guard write(std::source_location loc = std::source_location::current()) {
    if (!lock_.lock_for(kLockTimeout, loc)) panic_timeout(loc);
    return Guard(this);
  }

 private:
  mutable PiMutex lock_;
  mutable T value_;
};

}  // namespace vxk::sync

namespace vxk {
using sync::PiLockEx;
using sync::PiMutex;
}  // namespace vxk
