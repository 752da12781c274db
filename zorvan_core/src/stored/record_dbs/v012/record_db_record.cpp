/*
 * Creates, reads and writes rows of the 21-column table. Reading goes by column position, and the
 * REPLACE text lists its values without column names, so the CREATE text, the REPLACE text and
 * `from_row` must agree on the column order. A failed read or bind returns at once with its error.
 */
#include "stored/record_dbs/v012/record_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::record_dbs::v012 {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v012";
}

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Records( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Timestamp "
         "TEXT NOT NULL, TotalNotes INTEGER NOT NULL, Perfect INTEGER NOT NULL, Great INTEGER NOT NULL, Good INTEGER "
         "NOT NULL, Ok INTEGER NOT NULL, Miss INTEGER NOT NULL, MaxCombo INTEGER NOT NULL, CountMap NVARCHAR NOT NULL, "
         "CurrentIdealCountMap NVARCHAR NOT NULL, AutoLeftCrash INTEGER NOT NULL, AutoHiHat INTEGER NOT NULL, AutoFoot "
         "INTEGER NOT NULL, AutoSnare INTEGER NOT NULL, AutoBass INTEGER NOT NULL, AutoTom1 INTEGER NOT NULL, AutoTom2 "
         "INTEGER NOT NULL, AutoTom3 INTEGER NOT NULL, AutoRightCrash INTEGER NOT NULL)";
}

std::string replace_into_sql() {
  // `Key` is the primary key, so a second row with the same `Key` replaces the first: two paths
  // whose charts have one content key end as one record, the one written last.
  return "REPLACE INTO Records VALUES (:Key, :ScorePath, :Timestamp, :TotalNotes, :Perfect, :Great, :Good, :Ok, "
         ":Miss, :MaxCombo, :CountMap, :CurrentIdealCountMap, :AutoLeftCrash, :AutoHiHat, :AutoFoot, :AutoSnare, "
         ":AutoBass, :AutoTom1, :AutoTom2, :AutoTom3, :AutoRightCrash)";
}

vxk::Result<RecordDBRecord> RecordDBRecord::from_row(const vxk::sqlite::Statement& row) {
  RecordDBRecord r;
  // `Key` is column 0, `ScorePath` 1, `Timestamp` 2, the seven counts 3 to 9 and `CountMap` 10.
  if (auto read = read_play_fields(row, {0, 1, 2, 3, 10}, kTarget, r, &r.Key); !read)
    return std::unexpected(read.error());
  auto ideal = db_common::read_text(row, 11);
  if (!ideal) return std::unexpected(ideal.error());
  r.CurrentIdealCountMap = std::move(*ideal);
  // Nine flags from 12 end at column 20, the last one; the empty list asks for nothing after them.
  if (auto read = read_flags_and(row, 12, r, {}); !read) return std::unexpected(read.error());
  return r;
}

vxk::Result<void> RecordDBRecord::bind_and_execute(vxk::sqlite::Statement& statement) const {
  if (auto b = db_common::bind_named(statement, ":Key", Key); !b) return b;
  if (auto b = bind_play_fields(statement, *this); !b) return b;
  if (auto b = db_common::bind_named(statement, ":CurrentIdealCountMap", CurrentIdealCountMap); !b) return b;
  if (auto b = bind_flags(statement, *this); !b) return b;
  return statement.execute();
}

}  // namespace zorvan_core::stored::record_dbs::v012
