#pragma once
// What the loading benchmarks measure beside the wall time: the process's CPU time, its peak resident memory
// while a piece of work runs (sampled every 2 ms), and a busy loop on every core for runs on a loaded
// machine; the load average goes beside every figure. Header only.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <vxk/tests/support/busy_cores.hpp>

namespace bench {

/// User plus system CPU seconds of the whole process so far.
inline double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The process's resident memory in bytes now.
inline double resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0.0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0.0;
}

/// The resident memory in bytes by kind: anonymous (the heap, stacks, the renderer's compiled code), files
/// (the program, libraries, fonts) and shared memory (the X server's image of the window), from /proc.
struct ResidentKinds {
  double anonymous = 0.0, files = 0.0, shared = 0.0;
};
inline ResidentKinds resident_kinds() {
  ResidentKinds out;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return out;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    unsigned long kb = 0;
    if (std::sscanf(line, "RssAnon: %lu", &kb) == 1) out.anonymous = kb * 1024.0;
    if (std::sscanf(line, "RssFile: %lu", &kb) == 1) out.files = kb * 1024.0;
    if (std::sscanf(line, "RssShmem: %lu", &kb) == 1) out.shared = kb * 1024.0;
  }
  std::fclose(status);
  return out;
}

/// The one-minute load average.
inline double load_average() {
  double loads[1] = {0.0};
  return ::getloadavg(loads, 1) == 1 ? loads[0] : 0.0;
}

/// The highest resident memory seen while it lives.
class PeakMemory {
 public:
  PeakMemory()
      : peak_(resident_bytes()), thread_([this] {
          while (!stop_) {
            const double now = resident_bytes();
            double seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;

  double peak_bytes() const { return peak_.load(); }

 private:
  std::atomic<double> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A spinning process on every core while it lives (the machine under load).
using BusyCores = vxk::test::BusyCores;

}  // namespace bench
