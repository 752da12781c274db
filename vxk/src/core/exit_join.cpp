#include "core/exit_join.hpp"

#include <algorithm>
#include <vector>

#include "sync/mutex_ex.hpp"

namespace vxk {
namespace {

/// Made at the first use, after the log, so destroyed before it: the joins come before the log closes.
struct KeptThreads {
  MutexEx<std::vector<std::thread>> threads;
  ~KeptThreads() {
    std::vector<std::thread> all = std::move(*threads.lock());
    for (std::thread& thread : all) {
      if (thread.joinable()) thread.join();
    }
  }
};

KeptThreads& kept() {
  static KeptThreads threads;
  return threads;
}

}  // namespace

void join_at_exit(std::thread thread) { kept().threads.lock()->push_back(std::move(thread)); }

}  // namespace vxk
