#pragma once
// The play-record store: "$(AppData)\RecordDB.sqlite3", one table `Records` (version 13) holding the best
// play record of each chart. Every use opens a connection of its own and drops it when done.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>

namespace zorvan_core::stored::record_dbs {

/// The step of a chart's deletion that failed (the caller names it in its log), and why.
struct ChartDeletionFailure {
  enum class Step : std::uint8_t { Open, Begin, Delete, Commit };
  Step step = Step::Open;
  vxk::Error error;
};

class RecordDB {
 public:
  static constexpr std::string_view kPath = "$(AppData)\\RecordDB.sqlite3";
  static constexpr std::int32_t kCurrentVersion = 13;

  /// Opens, or creates, the store and makes sure the table `Records` exists (a new table gets
  /// user_version 13; an existing one is left as it is). A file that cannot be opened, or that is not a
  /// database, is moved aside to a backup and a new store is created. Failures are logged and returned.
  static vxk::Result<RecordDB> open();
  /// As `open`, with statements that wait at most `busy_wait` for another connection's lock before failing
  /// busy (`vxk::sqlite::kBusy`): for a use that must not keep the player waiting.
  static vxk::Result<RecordDB> open(std::chrono::milliseconds busy_wait);

  /// Brings the table to version 13, one step per version from 10. A failed step is rolled back and the file
  /// moved aside to a backup (unless another connection is using it), so that the next open creates a new
  /// store. `counter` rises once per converted row.
  static void update_schema(std::atomic<std::uint32_t>& counter);

  /// Deletes the record of the key inside the caller's transaction; a key without a record succeeds.
  static vxk::Result<void> delete_record(std::int64_t key, db_common::Transaction& transaction);
  /// Deletes every record of the chart `key` in one transaction, on a connection of its own whose statements
  /// wait at most `busy_wait` for another program's lock; a failed deletion is rolled back.
  static std::expected<void, ChartDeletionFailure> delete_chart(std::int64_t key, std::chrono::milliseconds busy_wait);
  /// Deletes every record, on a connection of its own.
  static vxk::Result<void> delete_all_records();
  /// Deletes the database file; failures are ignored.
  static void delete_file();

  /// The upgrade steps, each on a connection of its own: 10 to 11, 11 to 12, 12 to 13.
  static vxk::Result<std::int32_t> upgrade_to_v011(std::atomic<std::uint32_t>& counter);
  static vxk::Result<std::int32_t> upgrade_to_v012(std::atomic<std::uint32_t>& counter);
  static vxk::Result<std::int32_t> upgrade_to_v013(std::atomic<std::uint32_t>& counter);

  vxk::SQLiteDB& db() noexcept { return db_; }
  vxk::sqlite::Connection& connection() noexcept { return db_.Connection; }

 private:
  explicit RecordDB(vxk::SQLiteDB db) noexcept : db_(std::move(db)) {}
  vxk::SQLiteDB db_;
};

/// The expanded path of the database file.
std::string record_db_path();
/// The database file's name, as the save writer shows the work on it.
std::string record_db_name();

}  // namespace zorvan_core::stored::record_dbs
