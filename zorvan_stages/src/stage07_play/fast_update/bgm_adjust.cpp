/*
 * Writes a score's record to the database on detached threads that share one process-wide Writers
 * object. start_bgm_adjust_thread counts a thread in and spawns it, the thread runs
 * store_bgm_adjust and counts itself out, and drain_bgm_adjust_threads waits for the count to
 * reach 0. Database errors are logged and end that write only.
 */
#include "stage07_play/fast_update/bgm_adjust.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <vxk/core/log.hpp>
#include <vxk/core/panic.hpp>
#include <vxk/core/thread.hpp>
#include <zorvan_core/stored/db_common/transaction.hpp>
#include <zorvan_core/stored/score_dbs/score_db.hpp>

namespace zorvan_stages::stage07_play::fast_update {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage07_play::fast_update::bgm_adjust";

struct Writers {
  /// Held through one write: two threads never write at once, and the later one reads the later offset.
  std::mutex write;
  // Guards running, apart from the write mutex, so starting or counting a thread does not wait for
  // a database write in progress.
  std::mutex count_mutex;
  std::condition_variable count_changed;
  std::size_t running = 0;
};

Writers& writers() {
  static Writers w;
  return w;
}

}  // namespace

void store_bgm_adjust(std::optional<zorvan_core::song_and_score::WeakScore> score) {
  if (!score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  // Must be taken before the record is copied; copying first would let an older copy be written
  // after a newer one.
  std::lock_guard turn(writers().write);

  // The record is copied under the score's read lock and the lock released before any file access, so a
  // further change on the play thread never waits for the database.
  zorvan_core::stored::score_dbs::ScoreDBRecord record;
  {
    const auto strong = vxk::upgrade_weak_or_panic(*score);
    record = strong->read()->score;
  }

  auto db = zorvan_core::stored::score_dbs::ScoreDB::open();
  if (!db) {
    vxk::log::error(kLogTarget, "ScoreDB のオープンに失敗しました。{}", db.error().to_string());
    return;
  }
  auto transaction = zorvan_core::stored::db_common::Transaction::begin(db->connection());
  if (!transaction) {
    vxk::log::error(kLogTarget, "Transaction::begin: {}", transaction.error().to_string());
    return;
  }
  if (auto replaced = record.replace_into(*transaction); !replaced) {
    vxk::log::error(kLogTarget, "ScoreDB の更新に失敗しました。{}", replaced.error().to_string());
    transaction->rollback();
    return;
  }
  if (auto committed = transaction->commit(); !committed) {
    vxk::log::error(kLogTarget, "ScoreDB の更新に失敗しました。{}", committed.error().to_string());
  }
}

void start_bgm_adjust_thread(std::optional<zorvan_core::song_and_score::WeakScore> score) {
  auto& w = writers();
  {
    // Counted before the spawn, so a drain that begins right after this function returns cannot
    // miss a thread that has not run yet.
    std::lock_guard lock(w.count_mutex);
    ++w.running;
  }
  auto finish = [] {
    auto& ws = writers();
    std::lock_guard lock(ws.count_mutex);
    --ws.running;
    ws.count_changed.notify_all();
  };
  auto thread = vxk::spawn_thread("BGMAdjust", [score = std::move(score), finish]() mutable {
    store_bgm_adjust(std::move(score));
    finish();
  });
  if (!thread) {
    vxk::log::error(kLogTarget, "thread::spawn: {}", thread.error().to_string());
    // The thread body did not run, so the count is taken back here; otherwise each later drain
    // would wait out its full limit and return false.
    finish();
    return;
  }
  thread->detach();
}

bool drain_bgm_adjust_threads(vxk::Duration limit) {
  auto& w = writers();
  std::unique_lock lock(w.count_mutex);
  // The predicate is checked before waiting and again at the timeout, so with nothing running this
  // returns true at once, even for a limit of 0.
  return w.count_changed.wait_for(lock, std::chrono::seconds(limit.secs) + std::chrono::nanoseconds(limit.nanos),
                                  [&] { return w.running == 0; });
}

}  // namespace zorvan_stages::stage07_play::fast_update
