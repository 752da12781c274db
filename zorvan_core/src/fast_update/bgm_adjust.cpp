#include "fast_update/bgm_adjust.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>

namespace zorvan_core::fast_update {

namespace {

constexpr std::string_view kLogTarget = "zorvan_core::fast_update::bgm_adjust";

/// The scores whose rows are still to be written, each once, and whether the writer runs. Locked only to add
/// or take one: the writer holds no lock while it writes.
struct Pending {
  std::vector<zorvan_core::song_and_score::WeakScore> scores;
  bool writing = false;
};

vxk::MutexEx<Pending>& pending() {
  static vxk::MutexEx<Pending> p;
  return p;
}

bool same_score(const zorvan_core::song_and_score::WeakScore& a, const zorvan_core::song_and_score::WeakScore& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void store_bgm_adjust(std::optional<zorvan_core::song_and_score::WeakScore> score) {
  if (!score) vxk::panic("バグ: 演奏譜面が None だぞ！");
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
  if (!score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  {
    auto p = pending().lock();
    if (std::none_of(p->scores.begin(), p->scores.end(), [&](const auto& s) { return same_score(s, *score); })) {
      p->scores.push_back(*score);
    }
    // A writer at work takes this score after its current write, which reads the record anew.
    if (std::exchange(p->writing, true)) return;
  }
  auto thread = vxk::spawn_thread("BGMAdjust", [] {
    while (true) {
      zorvan_core::song_and_score::WeakScore next;
      {
        auto p = pending().lock();
        if (p->scores.empty()) {
          p->writing = false;
          return;
        }
        next = std::move(p->scores.front());
        p->scores.erase(p->scores.begin());
      }
      // A chart list rebuilt meanwhile has let go of the score: nothing is left to store.
      if (!next.expired()) store_bgm_adjust(std::move(next));
    }
  });
  if (!thread) {
    vxk::log::error(kLogTarget, "thread::spawn: {}", thread.error().to_string());
    auto p = pending().lock();
    p->scores.clear();
    p->writing = false;
    return;
  }
  // The shut-down waits for it (`vxk::wait_for_joined_later`) before the databases go.
  vxk::join_later(std::move(*thread));
}

}  // namespace zorvan_core::fast_update
