#pragma once
// A thread that asks for the play information's and the configuration's write locks every 10 ms while it
// lives and keeps the longest wait for either: a load that holds one of them across a file shows here.
// Header only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_core::test {

class LockHammer {
 public:
  using Clock = std::chrono::steady_clock;

  LockHammer(std::shared_ptr<vxk::RwLockEx<play_info::PlayInfo>> play_info,
             std::shared_ptr<vxk::RwLockEx<stored::config::Config>> config)
      : thread_([this, play_info = std::move(play_info), config = std::move(config)] {
          while (!stop_) {
            for (int which = 0; which < 2; ++which) {
              const auto asked = Clock::now();
              if (which == 0) {
                const auto guard = play_info->write();
              } else {
                const auto guard = config->write();
              }
              longest_ = std::max(longest_.load(), Clock::now() - asked);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~LockHammer() {
    stop_ = true;
    thread_.join();
  }
  LockHammer(const LockHammer&) = delete;
  LockHammer& operator=(const LockHammer&) = delete;

  Clock::duration longest() const { return longest_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<Clock::duration> longest_{};
  std::thread thread_;
};

}  // namespace zorvan_core::test
