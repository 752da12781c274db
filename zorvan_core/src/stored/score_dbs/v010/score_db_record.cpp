/*
 * Holds the SQL text of the thirty-column `Scores` table and moves one record between that table
 * and memory. Reading goes by column position and writing by parameter name, so the column order
 * in `create_table_sql`, the value order in `replace_into_sql` and the offsets in `from_row` have
 * to change together. Version 11 builds on all four functions: it cuts its SQL out of these texts
 * and reads and binds its last thirty columns through this record.
 */
#include "stored/score_dbs/v010/score_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::score_dbs::v010 {

// Column positions: `ScorePath` to `MaxBPM` are 0 to 5, the Drummers lanes 6 to 14, the Gamers
// lanes 15 to 23, `PreImage` to `Rating` 24 to 28, and `Duration` 29.
std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Scores( ScorePath NVARCHAR NOT NULL PRIMARY KEY, Title NVARCHAR NOT NULL, "
         "LastWriteTime NVARCHAR NOT NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, "
         "TotalNotes_Drummers_LeftCymbal INTEGER NOT NULL, TotalNotes_Drummers_HiHat INTEGER NOT NULL, "
         "TotalNotes_Drummers_LeftPedal INTEGER NOT NULL, TotalNotes_Drummers_Snare INTEGER NOT NULL, "
         "TotalNotes_Drummers_Bass INTEGER NOT NULL, TotalNotes_Drummers_HighTom INTEGER NOT NULL, "
         "TotalNotes_Drummers_LowTom INTEGER NOT NULL, TotalNotes_Drummers_FloorTom INTEGER NOT NULL, "
         "TotalNotes_Drummers_RightCymbal INTEGER NOT NULL, TotalNotes_Gamers_LeftCymbal INTEGER NOT NULL, "
         "TotalNotes_Gamers_HiHat INTEGER NOT NULL, TotalNotes_Gamers_LeftPedal INTEGER NOT NULL, "
         "TotalNotes_Gamers_Snare INTEGER NOT NULL, TotalNotes_Gamers_Bass INTEGER NOT NULL, TotalNotes_Gamers_HighTom "
         "INTEGER NOT NULL, TotalNotes_Gamers_LowTom INTEGER NOT NULL, TotalNotes_Gamers_FloorTom INTEGER NOT NULL, "
         "TotalNotes_Gamers_RightCymbal INTEGER NOT NULL, PreImage NVARCHAR, Artist NVARCHAR, PreSound NVARCHAR, "
         "BGMAdjust INTEGER NOT NULL, Rating INTEGER NOT NULL, Duration INTEGER NOT NULL)";
}

std::string replace_into_sql() {
  // No column list is given, so SQLite assigns the values by position; two swapped names here
  // would put values in each other's columns.
  return "REPLACE INTO Scores VALUES (:ScorePath, :Title, :LastWriteTime, :Level, :MinBPM, :MaxBPM, "
         ":TotalNotes_Drummers_LeftCymbal, :TotalNotes_Drummers_HiHat, :TotalNotes_Drummers_LeftPedal, "
         ":TotalNotes_Drummers_Snare, :TotalNotes_Drummers_Bass, :TotalNotes_Drummers_HighTom, "
         ":TotalNotes_Drummers_LowTom, :TotalNotes_Drummers_FloorTom, :TotalNotes_Drummers_RightCymbal, "
         ":TotalNotes_Gamers_LeftCymbal, :TotalNotes_Gamers_HiHat, :TotalNotes_Gamers_LeftPedal, "
         ":TotalNotes_Gamers_Snare, :TotalNotes_Gamers_Bass, :TotalNotes_Gamers_HighTom, :TotalNotes_Gamers_LowTom, "
         ":TotalNotes_Gamers_FloorTom, :TotalNotes_Gamers_RightCymbal, :PreImage, :Artist, :PreSound, :BGMAdjust, "
         ":Rating, :Duration)";
}

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row, int first) {
  using namespace db_common;
  ScoreDBRecord r;
  RowReader reader(row);
  read_chart_head(reader, first, r);
  // With `first` 1, as version 11 passes it, the Drummers lane at index 2 (`LeftPedal`) comes from
  // column 1 + 6 + 2 = 9.
  for (int i = 0; i < 9; ++i) reader.read(r.TotalNotes_Drummers[static_cast<std::size_t>(i)], read_u32, first + 6 + i);
  for (int i = 0; i < 9; ++i) reader.read(r.TotalNotes_Gamers[static_cast<std::size_t>(i)], read_u32, first + 15 + i);
  read_chart_tail(reader, first + 24, r);
  reader.read(r.Duration, read_u32, first + 29);
  return reader.finish(std::move(r));
}

// Does not run the statement, so version 11 can bind `:Key` to the same statement as well. The
// first failed bind is returned and the parameters after it are not bound by this call.
vxk::Result<void> ScoreDBRecord::bind(vxk::sqlite::Statement& statement) const {
  if (auto b = bind_chart_fields(statement, *this); !b) return b;
  if (auto b = bind_lane_totals(statement, "TotalNotes_Drummers_", TotalNotes_Drummers); !b) return b;
  if (auto b = bind_lane_totals(statement, "TotalNotes_Gamers_", TotalNotes_Gamers); !b) return b;
  return db_common::bind_named(statement, ":Duration", Duration);
}

}  // namespace zorvan_core::stored::score_dbs::v010
