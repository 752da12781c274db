/*
 * Holds the SQL of the version-9 chart table and moves rows in and out of it. Reading goes by
 * column position and builds on the version-8 reader; writing binds by name to the parameters of
 * `replace_into_sql`. A new column therefore has to be added to the table, the statement, the
 * reader and the binder together.
 */
#include "stored/score_dbs/v009/score_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::score_dbs::v009 {

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Scores( ScorePath NVARCHAR NOT NULL PRIMARY KEY, Title NVARCHAR NOT NULL, "
         "LastWriteTime NVARCHAR NOT NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, "
         "TotalNotes_LeftCymbal INTEGER NOT NULL, TotalNotes_HiHat INTEGER NOT NULL, TotalNotes_LeftPedal INTEGER NOT "
         "NULL, TotalNotes_Snare INTEGER NOT NULL, TotalNotes_Bass INTEGER NOT NULL, TotalNotes_HighTom INTEGER NOT "
         "NULL, TotalNotes_LowTom INTEGER NOT NULL, TotalNotes_FloorTom INTEGER NOT NULL, TotalNotes_RightCymbal "
         "INTEGER NOT NULL, PreImage NVARCHAR, Artist NVARCHAR, PreSound NVARCHAR, BGMAdjust INTEGER NOT NULL, Rating "
         "INTEGER NOT NULL, Duration INTEGER NOT NULL)";
}

std::string replace_into_sql() {
  // Without a column list the values go in by position, so their order must be that of the CREATE
  // TABLE. A row with the same `ScorePath` is replaced whole.
  return "REPLACE INTO Scores VALUES (:ScorePath, :Title, :LastWriteTime, :Level, :MinBPM, :MaxBPM, "
         ":TotalNotes_LeftCymbal, :TotalNotes_HiHat, :TotalNotes_LeftPedal, :TotalNotes_Snare, :TotalNotes_Bass, "
         ":TotalNotes_HighTom, :TotalNotes_LowTom, :TotalNotes_FloorTom, :TotalNotes_RightCymbal, :PreImage, :Artist, "
         ":PreSound, :BGMAdjust, :Rating, :Duration)";
}

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row) {
  // The version-8 reader covers columns 0 to 19, which keep their places here; `Duration` follows
  // as column 20.
  auto head = v008::ScoreDBRecord::from_row(row);
  if (!head) return std::unexpected(head.error());
  ScoreDBRecord r;
  static_cast<v008::ScoreDBRecord&>(r) = std::move(*head);
  auto duration = db_common::read_u32(row, 20);
  if (!duration) return std::unexpected(duration.error());
  r.Duration = *duration;
  return r;
}

vxk::Result<void> ScoreDBRecord::bind_and_execute(vxk::sqlite::Statement& statement) const {
  // The first bind that fails returns its error before the statement runs, so no partly bound row
  // is written.
  if (auto b = bind_chart_fields(statement, *this); !b) return b;
  if (auto b = bind_lane_totals(statement, "TotalNotes_", TotalNotes); !b) return b;
  if (auto b = db_common::bind_named(statement, ":Duration", Duration); !b) return b;
  return statement.execute();
}

}  // namespace zorvan_core::stored::score_dbs::v009
