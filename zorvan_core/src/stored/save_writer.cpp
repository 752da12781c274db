/*
 * Queues saves and performs them on a background thread, so that callers do not wait for the disk.
 * `write_file` and `run` add a job to the shared `Queue` and then see to the thread; `State::main`
 * takes the first due job whose stores no earlier job names, works on it without the lock, then
 * removes it or sets a time for another try. Jobs on one store therefore run in the order they
 * were queued. Changes to the queue are announced through `changed`, on which both the thread and
 * `wait_idle` sleep.
 */
#include "stored/save_writer.hpp"

#include <algorithm>
#include <list>
#include <system_error>
#include <thread>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/worker_thread.hpp>

#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::stored {
namespace {

constexpr std::string_view kTarget = "zorvan_core::stored::save_writer";
using Clock = std::chrono::steady_clock;

/// A file's write: coalesced while it waits.
struct FileWrite {
  std::filesystem::path path;
  std::string text;
  std::string log_target;
  // One entry per caller whose text was merged into this write; each hears the result of the text
  // that was written last.
  std::vector<SaveWriter::Done> done;
};

struct Job {
  std::uint64_t id = 0;
  std::string name;
  // Compared as plain text. A file write uses its path's string, so a `run` job must spell the
  // path the same way to be ordered with it.
  std::vector<std::string> stores;
  // Either this or `attempt` is set: `write_file` fills the first, `run` the second.
  std::optional<FileWrite> file;
  std::function<SaveAttempt()> attempt;
  Clock::time_point queued;
  // A running job stays in the list, so its stores remain blocked and the writer does not count as
  // idle.
  bool running = false;
  /// Set while the store is held by another program: the next attempt's time and the store's answer.
  std::optional<Clock::time_point> retry_at;
  std::string held_reason;
  /// Set while its store cannot take it: the words for why, and when it was last tried.
  std::string unwritten_words;
  Clock::time_point last_try;
  // Stays set through later Busy answers, so that an eventual success is still reported as written
  // late.
  bool was_unwritten = false;
  bool kept = false;
};

struct Queue {
  std::list<Job> jobs;
  std::vector<SaveStatus::Failure> failures;
  std::vector<SaveStatus::WrittenLate> written_late;
  std::uint64_t next_id = 1;
  bool thread_started = false;
  bool stopping = false;
  bool thread_ended = false;
  // Callers still being told of a finished save: the writer is idle only once they have heard.
  int telling = 0;
};

bool shares_store(const Job& job, const std::vector<std::string>& stores) {
  return std::any_of(job.stores.begin(), job.stores.end(),
                     [&](const std::string& s) { return std::find(stores.begin(), stores.end(), s) != stores.end(); });
}

/// The first job that may run now: none before it names one of its stores. Also gives the earliest moment a
/// held job may be tried again.
Job* next_runnable(Queue& q, Clock::time_point now, std::optional<Clock::time_point>& next_retry) {
  // Every job passed over blocks its stores, even one that is itself blocked. With A running on
  // {x}, B waiting for {x, y} and C for {y}, C is not taken although nobody uses y yet: it would
  // overtake B.
  std::vector<std::string> blocked;
  for (Job& job : q.jobs) {
    const bool free = !std::any_of(job.stores.begin(), job.stores.end(), [&](const std::string& s) {
      return std::find(blocked.begin(), blocked.end(), s) != blocked.end();
    });
    const bool due = !job.retry_at || *job.retry_at <= now;
    if (free && due && !job.running) return &job;
    if (job.retry_at && *job.retry_at > now && (!next_retry || *job.retry_at < *next_retry)) {
      next_retry = job.retry_at;
    }
    blocked.insert(blocked.end(), job.stores.begin(), job.stores.end());
  }
  return nullptr;
}

template <class T>
void keep_latest(std::vector<T>& list, T item) {
  list.push_back(std::move(item));
  if (list.size() > SaveWriter::kKeptFailures) list.erase(list.begin());
}

/// Later work comes: what its store could not take is tried again with it.
void retry_unwritten_now(Queue& q) {
  for (Job& job : q.jobs) {
    if (!job.unwritten_words.empty() && !job.running) job.retry_at = Clock::now();
  }
}

}  // namespace

// The kinds for which `not_written` keeps a job for another try; with any other kind the job ends
// as failed.
bool may_pass(FailureKind kind) {
  return kind == FailureKind::DiskFull || kind == FailureKind::ReadOnly || kind == FailureKind::NoPermission ||
         kind == FailureKind::NotFound || kind == FailureKind::FileInPlace;
}

SaveAttempt SaveAttempt::failed(const vxk::Error& error, const std::filesystem::path& where) {
  const FailureKind kind = where.empty() ? failure_kind(error) : failure_kind(error, where);
  return {Kind::Failed, error.to_string(), std::string(failure_words(kind, FailedDoing::Writing))};
}

SaveAttempt SaveAttempt::not_written(const vxk::Error& error) {
  SaveAttempt attempt = failed(error);
  if (may_pass(failure_kind(error))) attempt.kind = Kind::Unwritable;
  return attempt;
}

struct SaveWriter::State {
  vxk::MutexEx<Queue> queue;
  vxk::sync::Condvar changed;
  std::thread thread;

  void main();
};

// The thread's loop: take a job under the lock, do the work without it, then settle the result
// under it again. Only the id and copies of the work are carried across; the job itself is looked
// up afresh.
void SaveWriter::State::main() {
  while (true) {
    std::uint64_t id = 0;
    std::optional<FileWrite> file;
    std::function<SaveAttempt()> attempt;
    {
      auto q = queue.lock();
      while (true) {
        std::optional<Clock::time_point> next_retry;
        if (Job* job = next_runnable(*q, Clock::now(), next_retry)) {
          job->running = true;
          id = job->id;
          if (job->file) {
            file = FileWrite{job->file->path, job->file->text, job->file->log_target, {}};
          } else {
            // A copy runs, so the function must bear being called again after Busy or Unwritable,
            // and changes to its own captured values are gone by the next try.
            attempt = job->attempt;
          }
          break;
        }
        // A stop alone does not end the thread: it goes on until the queue is empty, held jobs
        // included.
        if (q->stopping && q->jobs.empty()) {
          q->thread_ended = true;
          changed.notify_all();
          return;
        }
        // Woken by new work, by a stop, or when a held job is due again.
        changed.wait_until(q, next_retry.value_or(Clock::now() + std::chrono::seconds(60)));
      }
    }

    vxk::Result<void> written;
    SaveAttempt outcome;
    if (file) {
      written = yaml::write_saved_text(file->log_target, file->path, file->text);
      // A failed file write counts as Failed, so it is reported and dropped; only `attempt` jobs
      // can ask for another try.
      if (!written) outcome = SaveAttempt::failed(written.error(), file->path);
    } else {
      outcome = attempt();
    }

    std::vector<Done> done;
    {
      auto q = queue.lock();
      const auto it = std::find_if(q->jobs.begin(), q->jobs.end(), [&](const Job& j) { return j.id == id; });
      if (it != q->jobs.end()) {
        if (outcome.kind == SaveAttempt::Kind::Busy) {
          // A reason already set means the warning was given, so repeated tries stay quiet.
          if (it->held_reason.empty()) {
            vxk::log::warn(kTarget, "{} は他のプログラムが使用中のため、後で書き込みます。{}", it->name,
                           outcome.reason);
          }
          it->running = false;
          it->retry_at = Clock::now() + kRetryDelay;
          it->held_reason = outcome.reason;
          // At most one of `held_reason` and `unwritten_words` is set; `status` and the early
          // retry tell the two states apart by them.
          it->unwritten_words.clear();
        } else if (outcome.kind == SaveAttempt::Kind::Unwritable) {
          if (it->unwritten_words.empty()) {
            vxk::log::warn(kTarget, "{} を書き込めないため、メモリに保持して後で書き込みます。{}", it->name,
                           outcome.reason);
          }
          it->running = false;
          it->last_try = Clock::now();
          it->retry_at = it->last_try + kUnwritableRetryDelay;
          it->unwritten_words = outcome.words;
          it->was_unwritten = true;
          it->kept = outcome.kept;
          it->held_reason.clear();
        } else {
          if (outcome.kind == SaveAttempt::Kind::Failed) {
            keep_latest(q->failures, {it->name, outcome.reason, Clock::now(), outcome.words});
          } else if (it->was_unwritten) {
            vxk::log::info(kTarget, "書き込めなかった {} を書き込みました。", it->name);
            keep_latest(q->written_late, {it->name, Clock::now()});
          } else if (!it->held_reason.empty()) {
            vxk::log::info(kTarget, "使用中だった {} に書き込みました。", it->name);
          }
          if (it->file) done = std::move(it->file->done);
          q->jobs.erase(it);
          // Counted under the same lock that removes the job; otherwise `wait_idle` could return
          // between the removal and the callbacks.
          if (!done.empty()) ++q->telling;
        }
      }
      changed.notify_all();
    }
    if (!done.empty()) {
      // Called without the lock, so a callback may queue another save. It must not call
      // `wait_idle`, which would wait out its whole timeout while `telling` counts this very call.
      for (const auto& d : done) d(written);
      auto q = queue.lock();
      --q->telling;
      changed.notify_all();
    }
  }
}

SaveWriter::SaveWriter() : state_(std::make_shared<State>()) {}

SaveWriter::~SaveWriter() { dispose(vxk::Duration::from_secs(10)); }

void SaveWriter::start_thread() {
  // The thread holds the state, not the writer: one let go at a time-out writes on by itself.
  vxk::sync::start_worker(
      state_->queue, state_->thread, "save_writer", [state = state_] { state->main(); }, kTarget,
      "保存スレッドを開始できませんでした。");
}

void SaveWriter::write_file(const std::filesystem::path& path, std::string text, std::string_view log_target,
                            Done done) {
  const std::string store = path.string();
  bool stopping = false;
  {
    auto q = state_->queue.lock();
    stopping = q->stopping;
    if (!stopping) {
      bool coalesced = false;
      // Searches from the newest job and stops at the first on this store. With a waiting write of
      // x followed by a `run` job on x, a new write of x goes behind the `run` job; merging it
      // into the older write would put it ahead of that job.
      for (auto it = q->jobs.rbegin(); it != q->jobs.rend(); ++it) {
        if (!shares_store(*it, {store})) continue;
        if (it->file && !it->running) {
          // The merged job keeps its place and its `queued` time, so `oldest_wait` counts from the
          // first request.
          it->file->text = std::move(text);
          if (done) it->file->done.push_back(std::move(done));
          coalesced = true;
        }
        break;
      }
      if (!coalesced) {
        Job job;
        job.id = q->next_id++;
        job.name = path.filename().string();
        job.stores = {store};
        job.file = FileWrite{path, std::move(text), std::string(log_target), {}};
        if (done) job.file->done.push_back(std::move(done));
        job.queued = Clock::now();
        q->jobs.push_back(std::move(job));
      }
      retry_unwritten_now(*q);
      state_->changed.notify_all();
    }
  }
  // A save asked for after the stop is only logged; it is not queued and `done` is not called.
  if (stopping) {
    vxk::log::error(kTarget, "終了後の保存は行いません。[{}]", vxk::MaskablePath::to_masked(store));
    return;
  }
  start_thread();
}

// Queues nothing: the error is recorded for `status` like that of a failed job, and `done` runs at
// once on the caller's thread, after the lock is released.
void SaveWriter::refused(const std::filesystem::path& path, std::string_view log_target, const vxk::Error& error,
                         const Done& done) {
  vxk::log::error(log_target, "ファイルの書き込みに失敗しました。{} [{}]", error,
                  vxk::MaskablePath::to_masked(path.string()));
  {
    auto q = state_->queue.lock();
    keep_latest(q->failures, {path.filename().string(), error.to_string(), Clock::now(),
                              std::string(failure_words(failure_kind(error, path), FailedDoing::Writing))});
  }
  if (done) done(std::unexpected(error));
}

void SaveWriter::run(std::string name, std::vector<std::string> stores, std::function<SaveAttempt()> attempt) {
  bool stopping = false;
  {
    auto q = state_->queue.lock();
    stopping = q->stopping;
    if (!stopping) {
      Job job;
      job.id = q->next_id++;
      job.name = name;
      job.stores = std::move(stores);
      job.attempt = std::move(attempt);
      job.queued = Clock::now();
      q->jobs.push_back(std::move(job));
      retry_unwritten_now(*q);
      state_->changed.notify_all();
    }
  }
  if (stopping) {
    vxk::log::error(kTarget, "終了後の保存は行いません。[{}]", name);
    return;
  }
  start_thread();
}

void SaveWriter::retry_unwritten() {
  auto q = state_->queue.lock();
  retry_unwritten_now(*q);
  state_->changed.notify_all();
}

bool SaveWriter::idle() const {
  const auto q = state_->queue.lock();
  return q->jobs.empty() && q->telling == 0;
}

bool SaveWriter::wait_idle(vxk::Duration timeout) const {
  const auto deadline = vxk::sync::deadline_after(timeout);
  auto q = state_->queue.lock();
  // The queue is tested before the clock, so an idle writer gives true even with a zero timeout.
  while (!q->jobs.empty() || q->telling > 0) {
    if (Clock::now() >= deadline) return false;
    state_->changed.wait_until(q, deadline);
  }
  return true;
}

SaveStatus SaveWriter::status() const {
  SaveStatus status;
  const auto now = Clock::now();
  auto q = state_->queue.lock();
  for (const Job& job : q->jobs) {
    status.pending.push_back(job.name);
    status.oldest_wait = std::max(status.oldest_wait, now - job.queued);
    if (!job.held_reason.empty()) status.held.emplace_back(job.name, job.held_reason);
    if (!job.unwritten_words.empty())
      status.unwritten.push_back({job.name, job.unwritten_words, job.last_try, job.kept});
  }
  status.failures = q->failures;
  status.written_late = q->written_late;
  return status;
}

void SaveWriter::dispose(vxk::Duration timeout) {
  // A writer let go at the time-out holds its own state and goes on writing while the process lives.
  vxk::sync::end_worker<Queue>(state_->queue, state_->changed, state_->thread, timeout, [](const Queue& q) {
    for (const Job& job : q.jobs) {
      if (job.unwritten_words.empty()) {
        vxk::log::error(kTarget, "保存が終わりませんでした。[{}]", job.name);
      } else {
        // `kept` comes from the job's last unwritable attempt: with it the log promises a write at
        // the next start, without it the save is reported as lost.
        if (job.kept) {
          vxk::log::warn(kTarget, "書き込めなかった {} は次回の起動時に書き込みます。", job.name);
        } else {
          vxk::log::error(kTarget, "書き込めないまま保持していた {} は保存されずに失われます。", job.name);
        }
      }
    }
  });
}

std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> removed;
  // Built in steps: GCC 12 warns falsely (-Wrestrict) on the concatenation of three strings.
  std::string prefix = ".";
  // A file named config.yaml gives the prefix `.config.yaml.tmp-`, so the temporary files of other
  // targets are not touched.
  prefix += file.filename().string();
  prefix += ".tmp-";
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  // This process's own writes under way are not left over from an earlier one.
  const auto under_way = yaml::unfinished_writes();
  std::error_code ec;
  for (auto it = vxk::open_folder_listing(folder, ec), end = std::filesystem::directory_iterator(); !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    if (std::find(under_way.begin(), under_way.end(), it->path()) != under_way.end()) continue;
    // An error code of its own lets a file that cannot be deleted be skipped; in `ec` the error
    // would end the loop.
    std::error_code failed;
    if (std::filesystem::remove(it->path(), failed)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace zorvan_core::stored
