#pragma once
// The store of work kept for the next start while another program holds RecordDB or ScoreDB:
// "$(AppData)\PendingRecords.sqlite3" and the marker "$(AppData)\PendingScoreDBReset". Only the file and its
// rows live here; when work keeps itself and when it is written again is `zorvan_core/src/held_work`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/merge_row.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>

namespace zorvan_core::stored::pending_saves {

using record_dbs::RecordDBRecord;

/// What a row of `Held` asks of RecordDB. The numbers are the `Kind` column's values on disk.
enum class HeldKind : std::int64_t { ChartDeletion = 1, RecordDBReset = 2 };

/// A row of `Held`: `seq` gives the order it was kept in; `key` is the chart's (0 for a reset).
struct HeldRow {
  std::int64_t seq = 0;
  HeldKind kind = HeldKind::ChartDeletion;
  std::int64_t key = 0;
};

/// The expanded path of "$(AppData)\PendingRecords.sqlite3".
std::string pending_records_path();
/// The expanded path of "$(AppData)\PendingScoreDBReset", present while a reset of ScoreDB waits.
std::string pending_score_db_reset_path();

/// "PendingRecords.sqlite3" holds two tables. `Records` has RecordDB's form (the same columns and
/// user_version) with one merged play per chart. `Held` holds the chart deletions and RecordDB resets in the
/// order they were kept. Keeping a deletion removes the kept plays of its chart, and keeping a reset removes
/// every kept play and deletion, so every row left was kept after the deletions and resets it shares the
/// store with.
class PendingStore {
 public:
  /// Opens or creates the store. A file kept by an earlier version holds `Records` only: `Held` is made when
  /// it is missing.
  static vxk::Result<PendingStore> open();
  /// The store's file is there (nothing is opened).
  static bool exists();
  /// Removes the file and its journal; failures are ignored. Only once every row is gone.
  static void remove_file();

  /// The kept deletions and resets, in the order they were kept. A row of a kind this build does not know (a
  /// damaged file, or a row a later build wrote) is left out and logged: it stays in the store, never applied.
  vxk::Result<std::vector<HeldRow>> held();
  /// The kept plays, one per chart.
  vxk::Result<std::vector<RecordDBRecord>> plays();
  /// Forgets a deletion or reset once it has been applied.
  vxk::Result<void> forget_held(std::int64_t seq);
  /// Forgets the kept play of a chart once it has been written.
  vxk::Result<void> forget_play(std::int64_t score_key);
  /// No row is left in either table (the rows `held` leaves out count).
  vxk::Result<bool> holds_nothing();

  vxk::sqlite::Connection& connection() noexcept { return db_.Connection; }

 private:
  explicit PendingStore(vxk::SQLiteDB db) noexcept : db_(std::move(db)) {}
  vxk::SQLiteDB db_;
};

/// Each keeps its work after what is kept already, in one transaction, and logs how that went.
/// `play` is merged into the kept play of its chart with `merge` (given the kept one, or nothing).
vxk::Result<void> keep_play(const RecordDBRecord& play, const record_dbs::MergePlay& merge);
/// A deletion of the chart's records; the chart's kept plays and deletions came before it and go.
vxk::Result<void> keep_chart_deletion(std::int64_t score_key);
/// A reset of RecordDB; everything kept before it goes.
vxk::Result<void> keep_record_db_reset();
/// Keeps a reset of ScoreDB as the marker file (written atomically; keeping it twice keeps one).
vxk::Result<void> keep_score_db_reset();
/// A reset of ScoreDB waits.
bool score_db_reset_waits();
/// Forgets the waiting reset of ScoreDB; failures are ignored.
void forget_score_db_reset();

}  // namespace zorvan_core::stored::pending_saves
