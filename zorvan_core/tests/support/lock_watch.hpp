#pragma once
// A thread that asks for a shared value's lock over and over while it lives, as the play thread reads the
// configuration (about once a millisecond) or a writer comes by, and keeps how often it got it and its
// longest wait. A guard held across slow work shows in the longest wait; held past the lock's deadline,
// it stops the program. Header only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_core::test {

template <class T>
class LockWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { Read, Write };

  LockWatch(std::shared_ptr<vxk::RwLockEx<T>> shared, Kind kind, std::chrono::microseconds period)
      : thread_([this, shared = std::move(shared), kind, period] {
          while (!stop_) {
            const auto asked = Clock::now();
            if (kind == Kind::Read) {
              const auto guard = shared->read();
            } else {
              const auto guard = shared->write();
            }
            longest_ = std::max(longest_.load(), Clock::now() - asked);
            ++taken_;
            std::this_thread::sleep_for(period);
          }
        }) {}
  ~LockWatch() { stop(); }
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Clock::duration longest() const { return longest_; }
  std::uint64_t taken() const { return taken_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<Clock::duration> longest_{};
  std::atomic<std::uint64_t> taken_{0};
  std::thread thread_;
};

}  // namespace zorvan_core::test
