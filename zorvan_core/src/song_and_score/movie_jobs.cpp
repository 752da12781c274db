/*
 * Runs posted jobs one at a time on a single worker thread, first in, first out. Each accepted job
 * gets the next number, and the worker publishes the number of the last one completed, so asking
 * whether a job has run is a comparison of two counters under the queue's lock. The state is
 * shared between owner and thread, which lets the thread outlive an owner that stopped waiting for
 * it.
 */
#include "song_and_score/movie_jobs.hpp"

#include <deque>
#include <thread>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/worker_thread.hpp>

namespace zorvan_core::song_and_score {
namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::movie_jobs";
using Clock = std::chrono::steady_clock;

struct Job {
  std::uint64_t number = 0;
  std::string name;
  std::function<void()> work;
};

struct Queue {
  std::deque<Job> jobs;
  // Numbers start at 1 and done never passes posted; the two are equal exactly when nothing waits
  // or runs. After three posts and two completed jobs, posted is 3 and done is 2: job 2 is
  // finished, but the queue is not idle.
  std::uint64_t posted = 0;
  std::uint64_t done = 0;
  bool thread_started = false;
  bool stopping = false;
  bool thread_ended = false;
};

}  // namespace

struct MovieJobs::State {
  vxk::MutexEx<Queue> queue;
  vxk::sync::Condvar changed;
  std::thread thread;

  void main();
};

void MovieJobs::State::main() {
  while (true) {
    Job job;
    {
      auto q = queue.lock();
      while (q->jobs.empty()) {
        // Stopping is looked at only once the queue is empty, so jobs accepted before disposal
        // still run.
        if (q->stopping) {
          q->thread_ended = true;
          changed.notify_all();
          return;
        }
        // The time limit only bounds one sleep; the loop checks the queue again after every
        // wake-up.
        changed.wait_until(q, Clock::now() + std::chrono::seconds(60));
      }
      job = std::move(q->jobs.front());
      q->jobs.pop_front();
    }
    // The job runs without the queue's lock, so other threads can post and ask about progress
    // meanwhile.
    job.work();
    // The job's captures (a movie manager's owner among them) end here, not under the queue's lock.
    job.work = nullptr;
    auto q = queue.lock();
    // Published only after the captures are released, so whoever sees the job as finished knows
    // that they are gone too. Plain assignment is enough because jobs complete in the order of
    // their numbers.
    q->done = job.number;
    changed.notify_all();
  }
}

MovieJobs::MovieJobs() : state_(std::make_shared<State>()) {}

MovieJobs::~MovieJobs() { dispose(vxk::Duration::from_secs(10)); }

void MovieJobs::start_thread() {
  // The thread holds the state, not the owner: one let go at a time-out ends by itself.
  vxk::sync::start_worker(
      state_->queue, state_->thread, "movie_jobs", [state = state_] { state->main(); }, kTarget,
      "動画スレッドを開始できませんでした。");
}

std::uint64_t MovieJobs::post(std::string name, std::function<void()> job) {
  std::uint64_t number = 0;
  {
    auto q = state_->queue.lock();
    if (q->stopping) {
      // Refused: what it waits for is the work posted before it.
      number = q->posted;
    } else {
      number = ++q->posted;
      // The name is copied because the local one still serves as a flag: cleared below, it marks
      // the job as accepted, and the refusal can be logged after the lock is released.
      q->jobs.push_back({number, name, std::move(job)});
      state_->changed.notify_all();
      name.clear();
    }
  }
  if (!name.empty()) {
    vxk::log::error(kTarget, "終了後の動画処理は行いません。[{}]", name);
    return number;
  }
  // Called with the queue unlocked, as start_worker is handed the same mutex.
  start_thread();
  return number;
}

bool MovieJobs::finished(std::uint64_t number) const { return state_->queue.lock()->done >= number; }

bool MovieJobs::idle() const {
  const auto q = state_->queue.lock();
  return q->done == q->posted;
}

bool MovieJobs::wait_idle(vxk::Duration timeout) const {
  // The deadline is fixed once, so wake-ups for single jobs do not extend the wait. Idleness is
  // tested before the clock, so an idle queue gives true even with a timeout of zero.
  const auto deadline = vxk::sync::deadline_after(timeout);
  auto q = state_->queue.lock();
  while (q->done != q->posted) {
    if (Clock::now() >= deadline) return false;
    state_->changed.wait_until(q, deadline);
  }
  return true;
}

void MovieJobs::dispose(vxk::Duration timeout) {
  vxk::sync::end_worker<Queue>(state_->queue, state_->changed, state_->thread, timeout, [](const Queue& q) {
    for (const Job& job : q.jobs) vxk::log::error(kTarget, "動画処理が終わりませんでした。[{}]", job.name);
  });
}

}  // namespace zorvan_core::song_and_score
