#pragma once
// The lock layer under the timed locks: a task-fair reader-writer lock whose waits give up after a
// deadline, and a registry of which thread holds and waits for which lock (for the deadlock report).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

namespace vxk::sync {

/// The fixed deadline of every acquisition.
inline constexpr std::chrono::seconds kLockTimeout{6};

/// Task-fair reader-writer lock: once a writer waits, new readers queue behind it, except a thread that
/// already holds a shared guard of this lock (several callers take a read lock they already hold).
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
  bool try_lock_shared_locked(bool holds_shared) const;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint32_t readers_ = 0;
  bool writer_ = false;
  std::uint32_t writers_waiting_ = 0;
  const std::uint64_t id_;
};

/// One thread in a cycle of threads that wait for each other.
struct DeadlockedThread {
  std::string thread_name;
  std::uint64_t thread_id = 0;
  /// The lock it waits for and where it asked.
  std::uint64_t waiting_for = 0;
  std::string waiting_at;
};

/// The cycles of threads that wait for locks the others hold (empty when none).
std::vector<std::vector<DeadlockedThread>> check_deadlock();

/// "1 deadlock(s) detected\nDeadlock #0\nThread 3 (update) waits for lock 7 at [file, line N]\n…"
std::string deadlock_report(const std::vector<std::vector<DeadlockedThread>>& cycles);

}  // namespace vxk::sync
