#pragma once
// The life of a worker thread that holds its own state: a queue behind a `MutexEx` with the flags
// `thread_started`, `stopping` and `thread_ended`, and the `Condvar` notified when they change. The thread is
// started with the first piece of work; its end lets it finish what waits, within a limit, after which it is
// let go to end by itself (it holds its state, not its owner).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace vxk::sync {

/// Starts the worker unless it runs; a thread that cannot be made is logged under `log_target` with `failure`
/// and tried again with the next piece of work.
template <class Queue>
void start_worker(MutexEx<Queue>& queue, std::thread& thread, std::string name, std::function<void()> body,
                  std::string_view log_target, std::string_view failure) {
  {
    auto q = queue.lock();
    if (q->thread_started) return;
    q->thread_started = true;
  }
  auto made = spawn_thread(std::move(name), std::move(body));
  if (!made) {
    log::error(log_target, "{}{}", failure, made.error());
    queue.lock()->thread_started = false;
    return;
  }
  thread = std::move(*made);
}

/// Asks the worker to end once nothing waits and waits for that at most `timeout`; `left_undone` is given (under
/// the queue's lock, to log) what still waits when it has not ended. A second call does nothing.
template <class Queue>
void end_worker(MutexEx<Queue>& queue, Condvar& changed, std::thread& thread, Duration timeout,
                const std::function<void(const Queue&)>& left_undone) {
  bool started = false;
  {
    auto q = queue.lock();
    if (q->stopping) return;
    q->stopping = true;
    started = q->thread_started;
    changed.notify_all();
  }
  if (!started) return;
  bool ended = false;
  {
    const auto deadline = deadline_after(timeout);
    auto q = queue.lock();
    while (!q->thread_ended && std::chrono::steady_clock::now() < deadline) changed.wait_until(q, deadline);
    ended = q->thread_ended;
    if (!ended) left_undone(*q);
  }
  if (ended) {
    join_thread(thread);
  } else if (thread.joinable()) {
    thread.detach();
  }
}

}  // namespace vxk::sync
