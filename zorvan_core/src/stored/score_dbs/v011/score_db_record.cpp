#include "stored/score_dbs/v011/score_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::score_dbs::v011 {

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Scores( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Title "
         "NVARCHAR NOT NULL, LastWriteTime NVARCHAR NOT NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, "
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

std::string replace_into_sql() { return "REPLACE INTO Scores VALUES (:Key, " + v010::replace_into_sql().substr(28); }

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row) {
  auto key = db_common::read_i64(row, 0);
  if (!key) return std::unexpected(key.error());
  auto rest = v010::ScoreDBRecord::from_row(row, 1);
  if (!rest) return std::unexpected(rest.error());
  ScoreDBRecord r;
  static_cast<v010::ScoreDBRecord&>(r) = std::move(*rest);
  r.Key = *key;
  return r;
}

vxk::Result<void> ScoreDBRecord::bind_and_execute(vxk::sqlite::Statement& statement) const {
  if (auto b = db_common::bind_named(statement, ":Key", Key); !b) return b;
  if (auto b = bind(statement); !b) return b;
  return statement.execute();
}

}  // namespace zorvan_core::stored::score_dbs::v011
