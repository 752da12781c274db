#pragma once
// What the machine itself does to a timing test, apart from the program under test: how much of it other programs
// leave idle, and how long it keeps every thread, whatever its priority, off a processor (a virtual machine whose
// host runs something else, a kernel that does not preempt). Header only: tests and benchmarks of every library
// use it.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vxk::test {

/// The share of processor time left idle over `span` on the processors this process may run on (a test pinned
/// to two cores of eight is as busy as those two): what other programs leave a test.
inline double idle_share(std::chrono::milliseconds span = std::chrono::milliseconds(500)) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const bool pinned = ::sched_getaffinity(0, sizeof(allowed), &allowed) == 0;
  const auto sample = [&] {
    std::ifstream in("/proc/stat");
    double idle = 0;
    double total = 0;
    std::string line;
    while (std::getline(in, line)) {
      // One line per processor, "cpu<n> ...", after the machine's sum, "cpu ...".
      if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || std::isdigit(static_cast<unsigned char>(line[3])) == 0) {
        continue;
      }
      const int cpu = std::atoi(line.c_str() + 3);
      if (pinned && (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))) continue;
      std::istringstream fields(line.substr(line.find(' ')));
      std::array<double, 8> t{};
      for (double& v : t) fields >> v;
      idle += t[3] + t[4];
      for (const double v : t) total += v;
    }
    return std::pair{idle, total};
  };
  const auto [idle0, total0] = sample();
  std::this_thread::sleep_for(span);
  const auto [idle1, total1] = sample();
  return total1 > total0 ? (idle1 - idle0) / (total1 - total0) : 1.0;
}

/// While it lives, one thread per processor, bound to it at the highest real-time priority, wakes every
/// millisecond and keeps the longest time it woke late. Nothing on that processor can keep such a thread waiting:
/// a long wait is the machine's own stall, which no program's priority can cover.
class StallWatch {
 public:
  StallWatch() {
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned cpu = 0; cpu < cpus; ++cpu) {
      threads_.emplace_back([this, cpu] { watch(cpu); });
    }
  }
  ~StallWatch() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  /// The longest a watching thread woke after its time, in milliseconds.
  double longest_ms() const { return static_cast<double>(longest_ns_.load()) / 1e6; }

  /// One late wake: when the thread woke (CLOCK_MONOTONIC, ns) and how late (ms).
  struct Stall {
    std::uint64_t woke_ns = 0;
    double ms = 0.0;
  };
  /// The wakes of any watching thread at least `ms` late, in no particular order.
  std::vector<Stall> stalls_of_at_least(double ms) const {
    std::vector<Stall> out;
    const std::lock_guard lock(stalls_mutex_);
    for (const Stall& s : stalls_) {
      if (s.ms >= ms) out.push_back(s);
    }
    return out;
  }
  /// Every watching thread got its processor and the real-time priority: only then is the figure the machine's.
  bool watching() const { return refused_.load() == 0; }

 private:
  void watch(unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_param param{};
    param.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
    if (::pthread_setaffinity_np(::pthread_self(), sizeof(set), &set) != 0 ||
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) != 0) {
      refused_.fetch_add(1);
      return;
    }
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop_.load(std::memory_order_relaxed)) {
      next.tv_nsec += 1'000'000;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const long long late = (now.tv_sec - next.tv_sec) * 1'000'000'000LL + (now.tv_nsec - next.tv_nsec);
      long long seen = longest_ns_.load();
      while (late > seen && !longest_ns_.compare_exchange_weak(seen, late)) {
      }
      if (late >= kKeptNs) {
        const Stall stall{
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec),
            static_cast<double>(late) / 1e6};
        const std::lock_guard lock(stalls_mutex_);
        stalls_.push_back(stall);
      }
      // After a stall, the next wakes count from now: one stall is one late wake, not a run of them.
      if (late > 1'000'000) next = now;
    }
  }

  /// Wakes this late are kept, with their moments.
  static constexpr long long kKeptNs = 2'000'000;

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> longest_ns_{0};
  std::atomic<int> refused_{0};
  mutable std::mutex stalls_mutex_;
  std::vector<Stall> stalls_;
};

}  // namespace vxk::test
