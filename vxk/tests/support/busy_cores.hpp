#pragma once
// A spinning process on every core while it lives: the machine under load, as other programs load a desktop.
// Processes, so that their CPU time is not the caller's own; each dies with the process that started it, also
// when a time-out kills that one. Header only: tests and benchmarks of every library use it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vxk::test {

class BusyCores {
 public:
  explicit BusyCores(bool on = true) {
    if (!on) return;
    const pid_t parent = ::getpid();
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        // Only spins: nothing of the parent's threads or locks is touched.
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~BusyCores() {
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> children_;
};

}  // namespace vxk::test
