#pragma once
// The chart store: "$(AppData)\ScoreDB.sqlite3", one table `Scores` (version 12) with one row per chart file.
// Every use opens a connection of its own and drops it when done.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>

#include <zscformat/src/score/v007/score.hpp>
namespace zorvan_core::stored::config {
struct ConfigBody;
}

namespace zorvan_core::stored::score_dbs {

class ScoreDB {
 public:
  static constexpr std::string_view kPath = "$(AppData)\\ScoreDB.sqlite3";
  static constexpr std::int32_t kCurrentVersion = 12;

  /// Opens, or creates, the store and makes sure the table `Scores` exists (a new table gets user_version
  /// 12; an existing one is left as it is). A file that cannot be opened, or that is not a database, is moved
  /// aside to a backup and a new store is created. Failures are logged and returned.
  static vxk::Result<ScoreDB> open();
  /// Deletes the row of the key inside the caller's transaction; a key without a row succeeds.
  static vxk::Result<void> delete_record(std::int64_t key, db_common::Transaction& transaction);
  /// Deletes every row, on a connection of its own.
  static vxk::Result<void> delete_all_records();
  /// Deletes the database file; failures are ignored.
  static void delete_file();

  /// Brings the table from version 8, 9, 10 or 11 to 12, one step per version. True when at least one step
  /// succeeded. A failed step is rolled back and the file moved aside to a backup (unless another connection
  /// is using it). `counter` rises once per converted row. A file that fails SQLite's quick check is moved
  /// aside first, and the answer is true: the song list is then rebuilt, which fills a new file.
  static bool update_schema(const config::ConfigBody& config, std::atomic<std::uint32_t>& counter);

  /// The upgrade steps, each on a connection of its own.
  static vxk::Result<std::int32_t> upgrade_to_v009(std::atomic<std::uint32_t>& counter);
  static vxk::Result<std::int32_t> upgrade_to_v010(const config::ConfigBody& config,
                                                   std::atomic<std::uint32_t>& counter);
  static vxk::Result<std::int32_t> upgrade_to_v011(const config::ConfigBody& config,
                                                   std::atomic<std::uint32_t>& counter);
  static vxk::Result<std::int32_t> upgrade_to_v012(const config::ConfigBody& config,
                                                   std::atomic<std::uint32_t>& counter);

  /// The notes of each display lane of the play mode `Gamers` under the configuration's placements and
  /// auto-play settings; all ten lanes are present. A chip without attributes stops the program.
  static std::map<表示レーン種別, std::uint32_t> count_total_notes(const config::ConfigBody& config,
                                                                   const zscformat::score::v007::ZscfScore& score);

  vxk::SQLiteDB& db() noexcept { return db_; }
  vxk::sqlite::Connection& connection() noexcept { return db_.Connection; }

 private:
  explicit ScoreDB(vxk::SQLiteDB db) noexcept : db_(std::move(db)) {}
  vxk::SQLiteDB db_;
};

/// The expanded path of the database file.
std::string score_db_path();

/// Loads the chart a stored row names, for an upgrade step: logs the masked path before it loads, and a
/// chart that does not load with the loader's error; nothing then (the row is left out).
std::optional<zscformat::score::v007::ZscfScore> load_chart_of_row(std::string_view score_path,
                                                                   std::string_view log_target);

/// The play length of a chart in whole seconds: the time of the last chip of its list (0 without chips),
/// clamped to 0 .. 4294967295 and cut toward zero; not a number gives 0.
std::uint32_t duration_of(const zscformat::score::v007::ZscfScore& score);

}  // namespace zorvan_core::stored::score_dbs
