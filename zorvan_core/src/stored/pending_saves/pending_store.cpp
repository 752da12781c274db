/*
 * Keeps work that could not be done now in a small SQLite store, and hands it back to be replayed
 * later. The keep functions each open the store themselves and change it in one transaction. A
 * replay opens it once, reads held() and plays(), applies each entry and then forgets it, so an
 * interrupted replay finds the rest again. remove_file() belongs after holds_nothing() has said
 * true. A reset of ScoreDB stays outside the store, as a marker file whose presence is the whole
 * message.
 */
#include "stored/pending_saves/pending_store.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>

#include "stored/db_common/open_store.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::stored::pending_saves {
namespace {

constexpr std::string_view kTarget = "zorvan_core::stored::pending_saves";

// AUTOINCREMENT keeps SQLite from giving out a Seq again after its row is deleted, so a larger Seq
// was always kept later. IF NOT EXISTS lets this run at every open.
constexpr std::string_view kCreateHeld =
    "CREATE TABLE IF NOT EXISTS Held (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Kind INTEGER NOT NULL, "
    "Key INTEGER NOT NULL)";

constexpr std::int64_t kind_value(HeldKind kind) { return static_cast<std::int64_t>(kind); }

/// The kind a `Kind` value on disk names, if this build knows it.
std::optional<HeldKind> known_kind(std::int64_t value) {
  // Compares instead of casting, since a cast would accept any number: 2 gives RecordDBReset, 3
  // gives nothing. A new kind must be added to this list too, or its rows are held back as
  // unknown.
  for (const HeldKind kind : {HeldKind::ChartDeletion, HeldKind::RecordDBReset}) {
    if (kind_value(kind) == value) return kind;
  }
  return std::nullopt;
}

/// Runs `sql` with `parameters` bound as ?1, ?2, … in their order.
vxk::Result<void> execute(vxk::sqlite::Connection& connection, std::string_view sql,
                          const std::vector<std::int64_t>& parameters = {}) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  // SQLite counts parameters from 1, so the first value goes to ?1.
  int index = 1;
  for (const std::int64_t value : parameters) {
    if (auto bound = statement->bind(index++, value); !bound) return bound;
  }
  return statement->execute();
}

struct Step {
  std::string_view sql;
  std::vector<std::int64_t> parameters;
};

/// Runs the steps in one transaction of the store, opened for them.
vxk::Result<void> in_one_transaction(const std::vector<Step>& steps) {
  // Declared before the transaction, so the store's connection outlives it on every return path.
  auto pending = PendingStore::open();
  if (!pending) return std::unexpected(pending.error());
  auto transaction = db_common::Transaction::begin(pending->connection());
  if (!transaction) return std::unexpected(transaction.error());
  for (const Step& step : steps) {
    if (auto done = execute(transaction->connection(), step.sql, step.parameters); !done) {
      // Undoes the earlier steps as well: a kept play already deleted comes back when the row that
      // replaces it cannot be inserted.
      transaction->rollback();
      return done;
    }
  }
  return transaction->commit();
}

/// Logs how keeping `what` in `where` went, and gives it back.
vxk::Result<void> logged_keep(std::string_view what, const std::string& where, vxk::Result<void> kept) {
  // The work is finished before this function is entered, because `kept` is evaluated as an
  // argument; only the outcome is handled here.
  if (!kept) {
    vxk::log::error(kTarget, "保留中の{}を保存できませんでした。{}", what, kept.error());
  } else {
    vxk::log::info(kTarget, "行えなかった{}を次回の起動時のために保存しました。[{}]", what,
                   vxk::FolderVariables::mask(where));
  }
  return kept;
}

/// Every row `sql` gives, each made by `make` from the statement.
template <class T, class Make>
vxk::Result<std::vector<T>> read_rows(vxk::sqlite::Connection& connection, std::string_view sql, Make make) {
  std::vector<T> rows;
  auto query = connection.prepare(sql);
  if (!query) return std::unexpected(query.error());
  while (true) {
    // Three outcomes: an error, false after the last row, or true with a row ready for `make`. An
    // error at any row gives up the rows read so far, so a caller does not mistake part of a table
    // for all of it.
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    vxk::Result<T> made = make(*query);
    if (!made) return std::unexpected(made.error());
    rows.push_back(std::move(*made));
  }
  return rows;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // An error while asking gives false, the same as a missing file.
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string pending_records_path() { return vxk::MaskablePath::to_unmasked("$(AppData)\\PendingRecords.sqlite3"); }

std::string pending_score_db_reset_path() { return vxk::MaskablePath::to_unmasked("$(AppData)\\PendingScoreDBReset"); }

vxk::Result<PendingStore> PendingStore::open() {
  db_common::StoreDescription store;
  store.log_target = kTarget;
  store.table = "Records";
  // The table form and the version come from the same sources RecordDB::open uses, so merge_row
  // and RecordDBRecord work on either store. Change them together.
  store.create_table = record_dbs::v013::create_table_sql();
  store.version = record_dbs::RecordDB::kCurrentVersion;
  store.first_open_failed = "PendingRecords のオープンに失敗しました。新規に生成します。";
  store.second_open_failed = "PendingRecords のオープンに失敗しました。";
  store.second_open_failed_with_error = true;
  auto db = db_common::open_store(pending_records_path(), store);
  if (!db) return std::unexpected(db.error());
  // The description above covers one table only, so Held is made separately, once the store is
  // open.
  if (auto made = db->Connection.execute_batch(kCreateHeld); !made) return std::unexpected(made.error());
  return PendingStore(std::move(*db));
}

bool PendingStore::exists() { return file_exists(pending_records_path()); }

void PendingStore::remove_file() {
  std::error_code ec;
  std::filesystem::remove(pending_records_path(), ec);
  // SQLite takes a journal with this name as belonging to the database beside it, so one left
  // behind could be applied to the next store created here.
  std::filesystem::remove(pending_records_path() + "-journal", ec);
}

vxk::Result<std::vector<HeldRow>> PendingStore::held() {
  // Holds the kind as the raw number, so that an unknown one reaches the check below instead of
  // failing the whole read.
  struct StoredRow {
    std::int64_t seq, kind, key;
  };
  auto rows = read_rows<StoredRow>(db_.Connection, "SELECT Seq, Kind, Key FROM Held ORDER BY Seq",
                                   [](const vxk::sqlite::Statement& q) -> vxk::Result<StoredRow> {
                                     return StoredRow{q.column_int64(0), q.column_int64(1), q.column_int64(2)};
                                   });
  if (!rows) return std::unexpected(rows.error());
  std::vector<HeldRow> known;
  for (const StoredRow& row : *rows) {
    // Replayed as a deletion it could take records with it: it waits for a build that knows it.
    if (const auto kind = known_kind(row.kind)) {
      known.push_back(HeldRow{row.seq, *kind, row.key});
    } else {
      vxk::log::warn(kTarget, "保留中の作業の種類 {} が不明なため、実行せずに残します。[Seq: {}, Key: {}]", row.kind,
                     row.seq, row.key);
    }
  }
  return known;
}

vxk::Result<std::vector<RecordDBRecord>> PendingStore::plays() {
  return read_rows<RecordDBRecord>(db_.Connection, "SELECT * FROM Records",
                                   [](const vxk::sqlite::Statement& q) { return RecordDBRecord::from_row(q); });
}

vxk::Result<void> PendingStore::forget_held(std::int64_t seq) {
  // Goes by Seq and not by chart: if the deletion of a chart was read as Seq 3 and kept again as
  // Seq 5 meanwhile, forgetting 3 leaves 5 waiting.
  return execute(db_.Connection, "DELETE FROM Held WHERE Seq = ?1", {seq});
}

vxk::Result<void> PendingStore::forget_play(std::int64_t score_key) {
  return execute(db_.Connection, "DELETE FROM Records WHERE Key = ?1", {score_key});
}

vxk::Result<bool> PendingStore::holds_nothing() {
  // The query gives a single 0 or 1. With one row in Held and none in Records it gives 1, which
  // the reader turns into false. Held is asked directly, so rows of unknown kinds keep the file
  // from being removed.
  auto rows =
      read_rows<bool>(db_.Connection, "SELECT EXISTS (SELECT 1 FROM Held) OR EXISTS (SELECT 1 FROM Records)",
                      [](const vxk::sqlite::Statement& q) -> vxk::Result<bool> { return q.column_int64(0) == 0; });
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() || rows->front();
}

vxk::Result<void> keep_play(const RecordDBRecord& play, const record_dbs::MergePlay& merge) {
  auto pending = PendingStore::open();
  if (!pending) return std::unexpected(pending.error());
  // merge_row brings its own transaction, so this does not go through in_one_transaction.
  if (auto kept = record_dbs::merge_row(pending->connection(), play.Key, merge); !kept) {
    vxk::log::error(kTarget, "保留中の演奏記録を保存できませんでした。{}", kept.error());
    return std::unexpected(kept.error());
  }
  vxk::log::info(kTarget, "書き込めなかった演奏記録を次回の起動時のために保存しました。[{}]",
                 vxk::FolderVariables::mask(pending_records_path()));
  return {};
}

vxk::Result<void> keep_chart_deletion(std::int64_t score_key) {
  const std::int64_t deletion = kind_value(HeldKind::ChartDeletion);
  // The insert comes last, or the second step would delete the new row. With a play and deletion
  // Seq 2 kept for chart 7, both go and one deletion with a higher Seq remains; rows of other
  // charts stay.
  return logged_keep("評価の削除", pending_records_path(),
                     in_one_transaction({{"DELETE FROM Records WHERE Key = ?1", {score_key}},
                                         {"DELETE FROM Held WHERE Kind = ?1 AND Key = ?2", {deletion, score_key}},
                                         {"INSERT INTO Held (Kind, Key) VALUES (?1, ?2)", {deletion, score_key}}}));
}

vxk::Result<void> keep_record_db_reset() {
  return logged_keep(
      "成績DBの初期化", pending_records_path(),
      in_one_transaction({{"DELETE FROM Records", {}},
                          {"DELETE FROM Held", {}},
                          {"INSERT INTO Held (Kind, Key) VALUES (?1, 0)", {kind_value(HeldKind::RecordDBReset)}}}));
}

vxk::Result<void> keep_score_db_reset() {
  // The text is not read back here; score_db_reset_waits looks only at whether the file exists.
  return logged_keep("曲DBの初期化", pending_score_db_reset_path(),
                     yaml::write_file_atomically(pending_score_db_reset_path(), "ScoreDB reset\n"));
}

bool score_db_reset_waits() { return file_exists(pending_score_db_reset_path()); }

void forget_score_db_reset() {
  std::error_code ec;
  std::filesystem::remove(pending_score_db_reset_path(), ec);
}

}  // namespace zorvan_core::stored::pending_saves
