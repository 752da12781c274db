#include "stored/score_dbs/v010/score_db_record.hpp"

#include <fmt/format.h>

#include "stored/db_common/row.hpp"
#include "stored/score_dbs/v008/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs::v010 {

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
  reader.read(r.ScorePath, read_text, first + 0)
      .read(r.Title, read_text, first + 1)
      .read(r.LastWriteTime, read_text, first + 2)
      .read(r.Level, read_f64, first + 3)
      .read(r.MinBPM, read_optional_f64, first + 4)
      .read(r.MaxBPM, read_optional_f64, first + 5);
  for (int i = 0; i < 9; ++i) reader.read(r.TotalNotes_Drummers[static_cast<std::size_t>(i)], read_u32, first + 6 + i);
  for (int i = 0; i < 9; ++i) reader.read(r.TotalNotes_Gamers[static_cast<std::size_t>(i)], read_u32, first + 15 + i);
  reader.read(r.PreImage, read_optional_text, first + 24)
      .read(r.Artist, read_text, first + 25)
      .read(r.PreSound, read_optional_text, first + 26)
      .read(r.BGMAdjust, read_i32, first + 27)
      .read(r.Rating, read_u32, first + 28)
      .read(r.Duration, read_u32, first + 29);
  return reader.finish(std::move(r));
}

vxk::Result<void> ScoreDBRecord::bind(vxk::sqlite::Statement& statement) const {
  using db_common::bind_named;
  if (auto b = bind_named(statement, ":ScorePath", ScorePath); !b) return b;
  if (auto b = bind_named(statement, ":Title", Title); !b) return b;
  if (auto b = bind_named(statement, ":LastWriteTime", LastWriteTime); !b) return b;
  if (auto b = bind_named(statement, ":Level", Level); !b) return b;
  if (auto b = bind_named(statement, ":MinBPM", MinBPM); !b) return b;
  if (auto b = bind_named(statement, ":MaxBPM", MaxBPM); !b) return b;
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string name = fmt::format(":TotalNotes_Drummers_{}", v008::kLanes[i]);
    if (auto b = bind_named(statement, name.c_str(), TotalNotes_Drummers[i]); !b) return b;
  }
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string name = fmt::format(":TotalNotes_Gamers_{}", v008::kLanes[i]);
    if (auto b = bind_named(statement, name.c_str(), TotalNotes_Gamers[i]); !b) return b;
  }
  if (auto b = bind_named(statement, ":PreImage", PreImage); !b) return b;
  if (auto b = bind_named(statement, ":Artist", Artist); !b) return b;
  if (auto b = bind_named(statement, ":PreSound", PreSound); !b) return b;
  if (auto b = bind_named(statement, ":BGMAdjust", BGMAdjust); !b) return b;
  if (auto b = bind_named(statement, ":Rating", Rating); !b) return b;
  return bind_named(statement, ":Duration", Duration);
}

}  // namespace zorvan_core::stored::score_dbs::v010
