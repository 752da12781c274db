#include "core/join_later.hpp"

#include <deque>

#include "core/log.hpp"
#include "core/mod.hpp"
#include "core/thread.hpp"
#include "sync/lock_layer.hpp"

namespace vxk {
namespace {

constexpr std::string_view kTarget = "vxk::core::join_later";

/// Made at the first use, after the log, so destroyed before it: the joins come before the log closes.
struct Joiner {
  sync::TimedMutex m;
  sync::Condvar changed;
  std::deque<std::thread> queue;
  /// Taken from the queue and not joined yet.
  std::size_t joining = 0;
  bool exiting = false;
  std::thread thread;

  void run() {
    while (true) {
      std::thread next;
      {
        auto lock = lock_with_timeout(m);
        while (queue.empty() && !exiting) changed.wait(lock);
        if (queue.empty()) return;
        next = std::move(queue.front());
        queue.pop_front();
        ++joining;
      }
      join_thread(next);
      auto lock = lock_with_timeout(m);
      --joining;
      changed.notify_all();
    }
  }

  ~Joiner() {
    {
      auto lock = lock_with_timeout(m);
      exiting = true;
      changed.notify_all();
    }
    join_thread(thread);
    // Without a joiner thread (none could be made) the threads are joined here.
    for (std::thread& left : queue) join_thread(left);
  }
};

Joiner& joiner() {
  static Joiner j;
  return j;
}

}  // namespace

void join_later(std::thread thread) {
  if (!thread.joinable()) return;
  Joiner& j = joiner();
  auto lock = lock_with_timeout(j.m);
  j.queue.push_back(std::move(thread));
  j.changed.notify_all();
  if (j.thread.joinable() || j.exiting) return;
  auto started = spawn_thread("thread_joiner", [&j] { j.run(); });
  if (!started) {
    log::error(kTarget, "スレッドの回収役を起動できませんでした。終了時に回収します。{}", started.error());
    return;
  }
  j.thread = std::move(*started);
}

bool wait_for_joined_later(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  Joiner& j = joiner();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto lock = lock_with_timeout(j.m, loc);
  while (!j.queue.empty() || j.joining > 0) {
    // Without a joiner thread nothing is joined before the exit.
    if (!j.thread.joinable() || std::chrono::steady_clock::now() >= deadline) return false;
    j.changed.wait_until(lock, deadline, loc);
  }
  return true;
}

}  // namespace vxk
