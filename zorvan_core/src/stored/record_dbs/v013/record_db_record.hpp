#pragma once
// The play record of one chart: one row of the current (version 13) table `Records`, with its statements.
#include <cstdint>
#include <optional>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>

namespace zorvan_core::stored::record_dbs::v013 {

/// The CREATE TABLE text of the current table.
std::string create_table_sql();
/// The REPLACE text of the current table: one named parameter per column, in column order.
std::string replace_into_sql();

/// Field i is column i of the table.
struct RecordDBRecord {
  /// The chart's score key, its 64 bits unchanged.
  std::int64_t Key = 0;
  std::string ScorePath;
  /// 100-ns ticks since 1601-01-01 on the local wall clock; text in the table.
  std::int64_t Timestamp = 0;
  std::uint32_t TotalNotes = 0;
  std::uint32_t Perfect = 0;
  std::uint32_t Great = 0;
  std::uint32_t Good = 0;
  std::uint32_t Ok = 0;
  std::uint32_t Miss = 0;
  std::uint32_t MaxCombo = 0;
  /// Count-map texts of the play and of the ideal play.
  std::string CountMap;
  std::string IdealCountMap;
  /// 1 when the lane group was played automatically, else 0.
  std::uint32_t AutoLeftCrash = 0;
  std::uint32_t AutoHiHat = 0;
  std::uint32_t AutoFoot = 0;
  std::uint32_t AutoSnare = 0;
  std::uint32_t AutoBass = 0;
  std::uint32_t AutoTom1 = 0;
  std::uint32_t AutoTom2 = 0;
  std::uint32_t AutoTom3 = 0;
  std::uint32_t AutoRightCrash = 0;
  /// The best counts reached on the chart, each kept on its own.
  std::uint32_t IdealPerfect = 0;
  std::uint32_t IdealGreat = 0;
  std::uint32_t IdealMaxCombo = 0;

  /// Reads the current row of a query over all columns in table order. A `Timestamp` in neither of the two
  /// date-time forms is logged and read as 0; any other column that breaks its type fails the read.
  static vxk::Result<RecordDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// The record of the chart `key`, or none when the table has no row for it.
  static vxk::Result<std::optional<RecordDBRecord>> read_by_key(vxk::sqlite::Connection& connection, std::int64_t key);

  /// Writes the record as the row of its `Key` (inserted or replaced) inside the caller's transaction,
  /// which it neither commits nor rolls back. A failure is logged and returned as E_FAIL.
  vxk::Result<void> replace_into(db_common::Transaction& transaction) const;

  friend bool operator==(const RecordDBRecord&, const RecordDBRecord&) = default;
};

namespace detail {
/// Binds the record to a prepared version-13 REPLACE and runs it (the upgrade reuses one statement).
vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement, const RecordDBRecord& record);
}  // namespace detail

}  // namespace zorvan_core::stored::record_dbs::v013

namespace zorvan_core::stored::record_dbs {
using v013::RecordDBRecord;
}
