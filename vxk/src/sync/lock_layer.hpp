#pragma once
// The lock layer under the timed locks: a task-fair reader-writer lock whose waits give up after a
// deadline, a plain timed mutex with its condition variable, and a registry of which thread holds and
// waits for which lock (for the deadlock report).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/numeric.hpp>

namespace vxk::sync {

/// The fixed deadline of every acquisition.
inline constexpr std::chrono::seconds kLockTimeout{6};

/// Task-fair reader-writer lock: waiters are served in arrival order, so once a writer waits, new readers
/// queue behind it. A thread that already holds a shared guard of this lock gets another one at once
/// (several callers take a read lock they already hold; making them queue would stop the program).
/// The uncontended paths are one compare-and-swap; waiters park on a condition variable. Every guard of it
/// (also through `MutexEx`, `TimedMutex` and the entities' locks) counts for `check_blocking_call`.
class FairRwLock {
 public:
  FairRwLock();
  ~FairRwLock();
  FairRwLock(const FairRwLock&) = delete;
  FairRwLock& operator=(const FairRwLock&) = delete;

  /// Waits at most `timeout`; false when it passed. The caller stops the program.
  bool lock_shared_for(std::chrono::nanoseconds timeout, const std::source_location& loc);
  bool lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc);
  void unlock_shared();
  void unlock();

  std::uint64_t id() const noexcept { return id_; }

 private:
  struct Waiter {
    explicit Waiter(bool exclusive) : exclusive(exclusive) {}
    const bool exclusive;
    bool granted = false;
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
    // Only the waiters that get the lock are woken.
    std::condition_variable cv;
  };

  bool try_lock_shared_fast(bool reentrant) noexcept;
  bool try_lock_fast() noexcept;
  bool lock_slow(bool exclusive, bool reentrant, std::chrono::nanoseconds timeout, const std::source_location& loc);
  void unlock_slow(bool exclusive);
  /// Hands the lock to the waiters at the head of the queue that can have it now (m_ held).
  void grant_locked();
  void remove_locked(Waiter& w) noexcept;

  // Bit 0: a writer holds the lock; bit 1: waiters are queued; the rest: the number of readers.
  std::atomic<std::uint64_t> state_{0};
  std::mutex m_;
  // Queue of parked waiters, oldest first; the nodes live on the waiters' stacks.
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
  const std::uint64_t id_;
};

/// The lock layer's plain mutex: exclusive, timed, and known to the deadlock report. Guarded by
/// `std::unique_lock<TimedMutex>` (see `vxk::lock_with_timeout`) and waited on with `Condvar`.
class TimedMutex {
 public:
  TimedMutex() = default;
  bool lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
    return lock_.lock_for(timeout, loc);
  }
  void unlock() { lock_.unlock(); }

 private:
  friend class Condvar;
  FairRwLock lock_;
};

/// Condition variable for the lock layer's locks. A wait releases the guard's lock and takes it back
/// within 6 s afterwards (or stops the program with "Timeout!" and the waiting caller's location).
/// Every notification wakes every waiter.
class Condvar {
 public:
  void notify_all();

  /// false when `deadline` passed without a notification.
  bool wait_until(std::unique_lock<TimedMutex>& guard, std::chrono::steady_clock::time_point deadline,
                  std::source_location loc = std::source_location::current()) {
    return wait_raw(guard.mutex()->lock_, deadline, loc);
  }
  void wait(std::unique_lock<TimedMutex>& guard, std::source_location loc = std::source_location::current()) {
    wait_raw(guard.mutex()->lock_, std::nullopt, loc);
  }

  /// The same for a `MutexEx` guard.
  template <class Guard>
  bool wait_until(Guard& guard, std::chrono::steady_clock::time_point deadline,
                  std::source_location loc = std::source_location::current()) {
    return wait_raw(guard.raw_lock(), deadline, loc);
  }
  template <class Guard>
  void wait(Guard& guard, std::source_location loc = std::source_location::current()) {
    wait_raw(guard.raw_lock(), std::nullopt, loc);
  }

 private:
  bool wait_raw(FairRwLock& held, std::optional<std::chrono::steady_clock::time_point> deadline,
                const std::source_location& loc);
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;
};

/// Whether this build looks for guards held across blocking calls (Debug and sanitizer builds).
bool blocking_check_enabled() noexcept;

/// Called by the helpers that block before they do: file reads, folder listings, file writes and fsync,
/// SQLite, picture and sound decodes of files, movie opens, joins, sleeps, polls and every wait on another
/// thread (condition variables, events, futures, channels). In builds that check, a guard of any lock of
/// this layer that the calling thread holds is reported with both places: "Blocking call (fsync) at [file,
/// line N] while the guard taken at [file, line M] is held": logged as an error and written to stderr, and
/// the program stops when the environment variable ZORVAN_BLOCKING_CHECK is "stop" (the test suite sets
/// it). Nothing is checked in optimised builds.
void check_blocking_call(std::string_view what, const std::source_location& loc = std::source_location::current());

/// The reports `check_blocking_call` made in this process so far, oldest first (for tests).
std::vector<std::string> blocking_call_reports();

/// now + `timeout` on the monotonic clock; a time-out too long to represent waits without end.
std::chrono::steady_clock::time_point deadline_after(const Duration& timeout);

/// One thread in a cycle of threads that wait for each other.
struct DeadlockedThread {
  std::string thread_name;
  std::uint64_t thread_id = 0;
  /// The lock it waits for and where it asked.
  std::uint64_t waiting_for = 0;
  std::string waiting_at;
};

/// The cycles of threads that wait for locks the others hold (empty when none). A thread that waits for
/// a lock it holds itself is a cycle of one.
std::vector<std::vector<DeadlockedThread>> check_deadlock();

/// "1 deadlock(s) detected\nDeadlock #0\nThread 3 (update) waits for lock 7 at [file, line N]\n…"
std::string deadlock_report(const std::vector<std::vector<DeadlockedThread>>& cycles);

}  // namespace vxk::sync
