#pragma once
// Our own forms of the old versions of the two stores, the chart store at version 8 and the play-record store
// at version 10, with their row builders: what a data folder of an earlier release holds. Header only.
#include <string>

namespace zorvan_core::test {

/// The version-8 chart table: the version-9 columns without Duration.
inline constexpr const char* kV8Table =
    "CREATE TABLE Scores( ScorePath NVARCHAR NOT NULL PRIMARY KEY, Title NVARCHAR NOT NULL, LastWriteTime NVARCHAR NOT "
    "NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, TotalNotes_LeftCymbal INTEGER NOT NULL, "
    "TotalNotes_HiHat INTEGER NOT NULL, TotalNotes_LeftPedal INTEGER NOT NULL, TotalNotes_Snare INTEGER NOT NULL, "
    "TotalNotes_Bass INTEGER NOT NULL, TotalNotes_HighTom INTEGER NOT NULL, TotalNotes_LowTom INTEGER NOT NULL, "
    "TotalNotes_FloorTom INTEGER NOT NULL, TotalNotes_RightCymbal INTEGER NOT NULL, PreImage NVARCHAR, Artist "
    "NVARCHAR, "
    "PreSound NVARCHAR, BGMAdjust INTEGER NOT NULL, Rating INTEGER NOT NULL); PRAGMA user_version = 8;";

/// One version-8 chart row; `tail` holds BGMAdjust and Rating.
inline std::string v8_row(const std::string& chart, const std::string& last_write, const std::string& artist,
                          const std::string& tail = "-5, 4") {
  return "INSERT INTO Scores VALUES ('" + chart + "', 'T', '" + last_write +
         "', 3, NULL, NULL, 1, 2, 3, 4, 5, 6, 7, 8, 9, NULL, " + artist + ", 'pre.ogg', " + tail + ");";
}

/// The version-10 play-record table.
inline constexpr const char* kV10Table =
    "CREATE TABLE Records(ScorePath NVARCHAR NOT NULL, Timestamp TEXT NOT NULL, TotalNotes INTEGER NOT NULL, Perfect "
    "INTEGER NOT NULL, Great INTEGER NOT NULL, Good INTEGER NOT NULL, Ok INTEGER NOT NULL, Miss INTEGER NOT NULL, "
    "MaxCombo INTEGER NOT NULL, CountMap NVARCHAR NOT NULL, AutoLeftCrash INTEGER NOT NULL, AutoHiHat INTEGER NOT "
    "NULL, AutoFoot INTEGER NOT NULL, AutoSnare INTEGER NOT NULL, AutoBass INTEGER NOT NULL, AutoTom1 INTEGER NOT "
    "NULL, AutoTom2 INTEGER NOT NULL, AutoTom3 INTEGER NOT NULL, AutoRightCrash INTEGER NOT NULL);"
    "PRAGMA user_version = 10;";

/// One version-10 play-record row: `counts` are TotalNotes to MaxCombo, `flags` the nine automatic lanes.
inline std::string v10_row(const std::string& path, const std::string& timestamp, const std::string& counts,
                           const std::string& map, const std::string& flags) {
  return "INSERT INTO Records VALUES ('" + path + "', '" + timestamp + "', " + counts + ", '" + map + "', " + flags +
         ");";
}

}  // namespace zorvan_core::test
