#include "pending_saves.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/stored/db_common/open_store.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_stages_common::pending_saves {
namespace {

constexpr std::string_view kTarget = "zorvan_stages_common::pending_saves";

using Clock = std::chrono::steady_clock;
using zorvan_core::stored::SaveAttempt;
using zorvan_core::stored::SaveWriter;
using zorvan_core::stored::db_common::Transaction;
using zorvan_core::stored::record_dbs::RecordDB;

/// The kinds of `Held` rows.
enum class HeldKind : std::int64_t { ChartDeletion = 1, RecordDBReset = 2 };

constexpr std::string_view kCreateHeld =
    "CREATE TABLE IF NOT EXISTS Held (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Kind INTEGER NOT NULL, "
    "Key INTEGER NOT NULL)";

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

vxk::Result<vxk::SQLiteDB> open_pending() {
  zorvan_core::stored::db_common::StoreDescription store;
  store.log_target = kTarget;
  store.table = "Records";
  store.create_table = zorvan_core::stored::record_dbs::v013::create_table_sql();
  store.version = RecordDB::kCurrentVersion;
  store.first_open_failed = "PendingRecords のオープンに失敗しました。新規に生成します。";
  store.second_open_failed = "PendingRecords のオープンに失敗しました。";
  store.second_open_failed_with_error = true;
  auto db = zorvan_core::stored::db_common::open_store(pending_records_path(), store);
  if (!db) return db;
  // A store kept by an earlier version has plays only.
  if (auto made = db->Connection.execute_batch(kCreateHeld); !made) return std::unexpected(made.error());
  return db;
}

/// Runs `sql` with `key` as its first parameter, when it has one.
vxk::Result<void> execute(vxk::sqlite::Connection& connection, std::string_view sql, std::optional<std::int64_t> key) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (key) {
    if (auto bound = statement->bind(1, *key); !bound) return bound;
  }
  return statement->execute();
}

/// Runs the statements in one transaction of the pending store.
vxk::Result<void> in_one_transaction(
    const std::vector<std::pair<std::string_view, std::optional<std::int64_t>>>& statements) {
  auto pending = open_pending();
  if (!pending) return std::unexpected(pending.error());
  auto transaction = Transaction::begin(pending->Connection);
  if (!transaction) return std::unexpected(transaction.error());
  for (const auto& [sql, key] : statements) {
    if (auto done = execute(transaction->connection(), sql, key); !done) {
      transaction->rollback();
      return done;
    }
  }
  return transaction->commit();
}

/// Merges `play` into the chart's row of the store open on `connection`, in one transaction.
vxk::Result<RecordDBRecord> merge_into(vxk::sqlite::Connection& connection, const RecordDBRecord& play,
                                       double play_rate) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto stored = RecordDBRecord::read_by_key(transaction->connection(), play.Key);
  if (!stored) {
    transaction->rollback();
    return std::unexpected(stored.error());
  }
  const RecordDBRecord merged = merge_records(*stored, play, play_rate);
  if (auto written = merged.replace_into(*transaction); !written) {
    transaction->rollback();
    return std::unexpected(written.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return merged;
}

/// Logs how keeping `what` in `where` went, and gives it back.
vxk::Result<void> logged_keep(std::string_view what, const std::string& where, vxk::Result<void> kept) {
  if (!kept) {
    vxk::log::error(kTarget, "保留中の{}を保存できませんでした。{}", what, kept.error());
  } else {
    vxk::log::info(kTarget, "行えなかった{}を次回の起動時のために保存しました。[{}]", what,
                   vxk::FolderVariables::mask(where));
  }
  return kept;
}

struct HeldRow {
  std::int64_t seq = 0;
  HeldKind kind = HeldKind::ChartDeletion;
  std::int64_t key = 0;
};

/// Every row `sql` gives, each made by `make` from the statement.
template <class T, class Make>
vxk::Result<std::vector<T>> read_rows(vxk::sqlite::Connection& connection, std::string_view sql, Make make) {
  std::vector<T> rows;
  auto query = connection.prepare(sql);
  if (!query) return std::unexpected(query.error());
  while (true) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    vxk::Result<T> made = make(*query);
    if (!made) return std::unexpected(made.error());
    rows.push_back(std::move(*made));
  }
  return rows;
}

vxk::Result<std::vector<HeldRow>> read_held(vxk::sqlite::Connection& connection) {
  return read_rows<HeldRow>(
      connection, "SELECT Seq, Kind, Key FROM Held ORDER BY Seq",
      [](const vxk::sqlite::Statement& q) -> vxk::Result<HeldRow> {
        return HeldRow{q.column_int64(0), static_cast<HeldKind>(q.column_int64(1)), q.column_int64(2)};
      });
}

vxk::Result<std::vector<RecordDBRecord>> read_plays(vxk::sqlite::Connection& connection) {
  return read_rows<RecordDBRecord>(connection, "SELECT * FROM Records",
                                   [](const vxk::sqlite::Statement& q) { return RecordDBRecord::from_row(q); });
}

/// A kept deletion or reset, applied to RecordDB. Applied twice, it leaves what it left once: nothing kept
/// after it is applied before it is gone from the pending store.
vxk::Result<void> apply_to_record_db(const HeldRow& held) {
  auto store = RecordDB::open(kStoreBusyWait);
  if (!store) return std::unexpected(store.error());
  if (held.kind == HeldKind::RecordDBReset) {
    auto deleted = zorvan_core::stored::db_common::delete_all_rows(store->db(), "Records", kTarget);
    if (!deleted) return std::unexpected(deleted.error());
    vxk::log::info(kTarget, "保留中だった成績データベースの初期化を行いました。（{}件）", *deleted);
    return {};
  }
  auto transaction = Transaction::begin(store->connection());
  if (!transaction) return std::unexpected(transaction.error());
  if (auto deleted = RecordDB::delete_record(held.key, *transaction); !deleted) {
    transaction->rollback();
    return deleted;
  }
  return transaction->commit();
}

// ---- the program's run ----

using Finished = std::function<void(const vxk::Result<void>&)>;

/// What one writer's run has kept: the writer of a program started again in the same process begins anew.
struct RunState {
  std::weak_ptr<SaveWriter> writer;
  /// The writer has the work that writes what is kept.
  bool replay_asked = false;
  /// ScoreDB resets held in the writer with their reset kept.
  std::size_t score_resets_kept = 0;
  /// Who waits to hear that their kept work is in RecordDB.
  std::vector<Finished> waiting;
};

vxk::MutexEx<RunState>& run_state() {
  static vxk::MutexEx<RunState> state;
  return state;
}

/// Runs `change` on the state of `writer`'s run, under its lock (memory only). An earlier run's state is
/// let go of after the lock; a writer that is gone changes a state of its own, not the present run's.
template <class F>
auto with_run_state(const std::weak_ptr<SaveWriter>& writer, F change) {
  RunState earlier;
  RunState ended;
  auto s = run_state().lock();
  if (writer.expired()) return change(ended);
  const bool same = !s->writer.expired() && !s->writer.owner_before(writer) && !writer.owner_before(s->writer);
  if (!same) {
    earlier = std::exchange(*s, RunState{});
    s->writer = writer;
  }
  return change(*s);
}

constexpr std::string_view kBehindKept = "保留中の保存のあとに書き込みます。";

void ask_replay(const std::weak_ptr<SaveWriter>& weak) {
  if (with_run_state(weak, [](RunState& s) { return std::exchange(s.replay_asked, true); })) return;
  const auto writer = weak.lock();
  if (!writer) return;
  // Named no store: the work on RecordDB asked after it keeps itself behind what waits rather than waiting
  // for it, and this writes everything kept in order. The writer runs one piece of work at a time.
  const std::string name = std::filesystem::path(zorvan_core::stored::record_dbs::record_db_path()).filename().string();
  writer->run(name, {}, [weak] {
    // A writer the program let go of at its end writes nothing more: the next start writes what is kept, and
    // two replays at once could undo each other's order. Only looked at: the writer's thread never holds it.
    if (weak.expired()) return SaveAttempt::done();
    auto replayed = replay_pending_records();
    if (!replayed && replayed.error().code() == vxk::sqlite::kBusy) {
      return SaveAttempt::busy(replayed.error().to_string());
    }
    if (!replayed) {
      // RecordDB cannot take it for now (a full disk): it stays kept, and is tried again while the program runs.
      auto later = SaveAttempt::not_written(replayed.error());
      if (later.kind == SaveAttempt::Kind::Unwritable) {
        later.kept = true;
        return later;
      }
    }
    // Everything kept so far has been written, or could not be: each that kept its work is told.
    auto waiting = with_run_state(weak, [](RunState& s) {
      s.replay_asked = false;
      return std::exchange(s.waiting, {});
    });
    const vxk::Result<void> outcome =
        replayed ? vxk::Result<void>{} : vxk::Result<void>(std::unexpected(replayed.error()));
    for (const auto& finished : waiting) {
      if (finished) finished(outcome);
    }
    if (!replayed) {
      vxk::log::error(kTarget, "保留中の保存を書き込めませんでした。{}", replayed.error());
      return SaveAttempt::failed(replayed.error().to_string());
    }
    return SaveAttempt::done();
  });
}

}  // namespace

RecordDBRecord merge_records(const std::optional<RecordDBRecord>& stored, const RecordDBRecord& play,
                             double play_rate) {
  if (!stored) return play;
  RecordDBRecord r = *stored;
  if (play_rate - zorvan_core::play_result::achievement_rate(*stored) > 0.0) {
    r.Timestamp = play.Timestamp;
    r.TotalNotes = play.TotalNotes;
    r.Perfect = play.Perfect;
    r.Great = play.Great;
    r.Good = play.Good;
    r.Ok = play.Ok;
    r.Miss = play.Miss;
    r.MaxCombo = play.MaxCombo;
    r.CountMap = play.CountMap;
    r.AutoLeftCrash = play.AutoLeftCrash;
    r.AutoHiHat = play.AutoHiHat;
    r.AutoFoot = play.AutoFoot;
    r.AutoSnare = play.AutoSnare;
    r.AutoBass = play.AutoBass;
    r.AutoTom1 = play.AutoTom1;
    r.AutoTom2 = play.AutoTom2;
    r.AutoTom3 = play.AutoTom3;
    r.AutoRightCrash = play.AutoRightCrash;
  }
  r.IdealPerfect = std::max(r.IdealPerfect, play.IdealPerfect);
  r.IdealGreat = std::max(r.IdealGreat, play.IdealGreat);
  r.IdealMaxCombo = std::max(r.IdealMaxCombo, play.IdealMaxCombo);
  r.ScorePath = play.ScorePath;
  r.IdealCountMap = play.IdealCountMap;
  return r;
}

std::string pending_records_path() { return vxk::MaskablePath::to_unmasked("$(AppData)\\PendingRecords.sqlite3"); }

std::string pending_score_db_reset_path() { return vxk::MaskablePath::to_unmasked("$(AppData)\\PendingScoreDBReset"); }

vxk::Result<void> keep_play(const RecordDBRecord& play, double play_rate) {
  auto pending = open_pending();
  if (!pending) return std::unexpected(pending.error());
  auto kept = merge_into(pending->Connection, play, play_rate);
  if (!kept) {
    vxk::log::error(kTarget, "保留中の演奏記録を保存できませんでした。{}", kept.error());
    return std::unexpected(kept.error());
  }
  vxk::log::info(kTarget, "書き込めなかった演奏記録を次回の起動時のために保存しました。[{}]",
                 vxk::FolderVariables::mask(pending_records_path()));
  return {};
}

vxk::Result<void> keep_chart_deletion(std::int64_t score_key) {
  // The chart's kept plays came before the deletion: they go with it.
  return logged_keep("評価の削除", pending_records_path(),
                     in_one_transaction({{"DELETE FROM Records WHERE Key = ?1", score_key},
                                         {"DELETE FROM Held WHERE Kind = 1 AND Key = ?1", score_key},
                                         {"INSERT INTO Held (Kind, Key) VALUES (1, ?1)", score_key}}));
}

vxk::Result<void> keep_record_db_reset() {
  // Everything kept before the reset is reset with it.
  return logged_keep("成績DBの初期化", pending_records_path(),
                     in_one_transaction({{"DELETE FROM Records", std::nullopt},
                                         {"DELETE FROM Held", std::nullopt},
                                         {"INSERT INTO Held (Kind, Key) VALUES (2, 0)", std::nullopt}}));
}

vxk::Result<void> keep_score_db_reset() {
  return logged_keep(
      "曲DBの初期化", pending_score_db_reset_path(),
      zorvan_core::stored::yaml::write_file_atomically(pending_score_db_reset_path(), "ScoreDB reset\n"));
}

vxk::Result<std::size_t> replay_pending_records() {
  if (!exists(pending_records_path())) return 0;
  std::size_t written = 0;
  {
    auto pending = open_pending();
    if (!pending) return std::unexpected(pending.error());
    auto held = read_held(pending->Connection);
    if (!held) return std::unexpected(held.error());
    // The deletions and resets first: every kept play of their chart came after them.
    for (const HeldRow& row : *held) {
      if (auto applied = apply_to_record_db(row); !applied) return std::unexpected(applied.error());
      if (auto removed = execute(pending->Connection, "DELETE FROM Held WHERE Seq = ?1", row.seq); !removed) {
        return std::unexpected(removed.error());
      }
      ++written;
    }
    auto plays = read_plays(pending->Connection);
    if (!plays) return std::unexpected(plays.error());
    for (const auto& play : *plays) {
      auto store = RecordDB::open(kStoreBusyWait);
      if (!store) return std::unexpected(store.error());
      // A play written already (a kill before its removal below) merges into the same row again.
      if (auto merged = merge_into(store->connection(), play, zorvan_core::play_result::achievement_rate(play));
          !merged) {
        return std::unexpected(merged.error());
      }
      if (auto removed = execute(pending->Connection, "DELETE FROM Records WHERE Key = ?1", play.Key); !removed) {
        return std::unexpected(removed.error());
      }
      ++written;
    }
  }
  // Every row is gone and the connection closed: nothing of the store is left to keep.
  std::error_code ec;
  std::filesystem::remove(pending_records_path(), ec);
  std::filesystem::remove(pending_records_path() + "-journal", ec);
  if (written > 0) vxk::log::info(kTarget, "保留中だった保存を {} 件 RecordDB に書き込みました。", written);
  return written;
}

vxk::Result<bool> replay_score_db_reset(const std::function<vxk::Result<void>()>& reset) {
  if (!exists(pending_score_db_reset_path())) return false;
  if (auto done = reset(); !done) return std::unexpected(done.error());
  std::error_code ec;
  std::filesystem::remove(pending_score_db_reset_path(), ec);
  vxk::log::info(kTarget, "保留中だった曲DBの初期化を行いました。");
  return true;
}

void run_record_work(const std::shared_ptr<SaveWriter>& writer, std::string name, RecordWork work) {
  // The writer runs each attempt on a copy of the function: what lasts across attempts lives here.
  auto first_try = std::make_shared<std::optional<Clock::time_point>>();
  std::weak_ptr<SaveWriter> weak = writer;
  writer->run(
      std::move(name), {zorvan_core::stored::record_dbs::record_db_path()}, [work = std::move(work), first_try, weak] {
        if (!*first_try) *first_try = Clock::now();
        std::string reason(kBehindKept);
        // Kept work waits: this comes after it, so it is kept behind it rather than written first.
        if (!exists(pending_records_path())) {
          auto written = work.write();
          const bool busy = !written && written.error().code() == vxk::sqlite::kBusy;
          // A store that cannot take it for now (a full disk, a read-only folder) keeps it as a busy one does.
          const bool may_pass =
              !written && !busy && SaveAttempt::not_written(written.error()).kind == SaveAttempt::Kind::Unwritable;
          if (!busy && !may_pass) {
            if (work.finished) work.finished(written);
            return written ? SaveAttempt::done() : SaveAttempt::failed(written.error());
          }
          reason = written.error().to_string();
          if (busy && Clock::now() - **first_try < kStoreBusyWait) {
            if (work.held) work.held(reason);
            return SaveAttempt::busy(reason);
          }
          if (may_pass) {
            auto kept = work.keep();
            if (!kept) {
              // Neither store takes it: held in memory, tried again, and told as not written yet.
              if (work.held) work.held(reason);
              return SaveAttempt::not_written(written.error());
            }
            if (work.held) work.held(reason);
            if (!weak.expired()) {
              with_run_state(weak, [&](RunState& s) { s.waiting.push_back(work.finished); });
              ask_replay(weak);
            }
            return SaveAttempt::done();
          }
        }
        if (auto kept = work.keep(); !kept) {
          // Not kept: it stays here, and what comes after it waits for it.
          if (work.held) work.held(reason);
          auto later = SaveAttempt::not_written(kept.error());
          return later.kind == SaveAttempt::Kind::Unwritable ? later : SaveAttempt::busy(reason);
        }
        if (work.held) work.held(reason);
        if (!weak.expired()) {
          with_run_state(weak, [&](RunState& s) { s.waiting.push_back(work.finished); });
          ask_replay(weak);
        }
        return SaveAttempt::done();
      });
}

void run_score_db_reset(const std::shared_ptr<SaveWriter>& writer, std::function<vxk::Result<void>()> reset,
                        std::function<void(const vxk::Result<void>&)> finished,
                        std::function<void(const std::string&)> held) {
  struct Tries {
    std::optional<Clock::time_point> first;
    bool kept = false;
  };
  auto tries = std::make_shared<Tries>();
  std::weak_ptr<SaveWriter> weak = writer;
  const std::string store = zorvan_core::stored::score_dbs::score_db_path();
  writer->run(std::filesystem::path(store).filename().string(), {store},
              [reset = std::move(reset), finished = std::move(finished), held = std::move(held), tries, weak] {
                const bool ended = weak.expired();
                // Kept, it is the next start's: a writer the program let go of does not reset the store
                // that start may have filled again.
                if (ended && tries->kept) return SaveAttempt::done();
                if (!tries->first) tries->first = Clock::now();
                auto done = reset();
                if (done || done.error().code() != vxk::sqlite::kBusy) {
                  if (tries->kept)
                    with_run_state(weak, [](RunState& s) { s.score_resets_kept -= s.score_resets_kept > 0 ? 1 : 0; });
                  // Done now: what was kept for the next start is done with it.
                  if (done) {
                    std::error_code ec;
                    std::filesystem::remove(pending_score_db_reset_path(), ec);
                  }
                  if (finished) finished(done);
                  return done ? SaveAttempt::done() : SaveAttempt::failed(done.error().to_string());
                }
                const std::string reason = done.error().to_string();
                if (!tries->kept && !ended && Clock::now() - *tries->first >= kStoreBusyWait && keep_score_db_reset()) {
                  tries->kept = true;
                  with_run_state(weak, [](RunState& s) { ++s.score_resets_kept; });
                }
                if (held) held(reason);
                return SaveAttempt::busy(reason);
              });
}

std::size_t held_work_kept(const std::shared_ptr<SaveWriter>& writer) {
  return with_run_state(writer, [](RunState& s) { return (s.replay_asked ? 1 : 0) + s.score_resets_kept; });
}

}  // namespace zorvan_stages_common::pending_saves
