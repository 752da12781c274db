#include "stored/record_dbs/v012/record_db_record.hpp"

#include "stored/db_common/row.hpp"
#include "stored/db_common/timestamp.hpp"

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
  return "REPLACE INTO Records VALUES (:Key, :ScorePath, :Timestamp, :TotalNotes, :Perfect, :Great, :Good, :Ok, "
         ":Miss, :MaxCombo, :CountMap, :CurrentIdealCountMap, :AutoLeftCrash, :AutoHiHat, :AutoFoot, :AutoSnare, "
         ":AutoBass, :AutoTom1, :AutoTom2, :AutoTom3, :AutoRightCrash)";
}

vxk::Result<RecordDBRecord> RecordDBRecord::from_row(const vxk::sqlite::Statement& row) {
  using namespace db_common;
  RecordDBRecord r;
  auto timestamp = read_timestamp(row, 2, kTarget);
  if (!timestamp) return std::unexpected(timestamp.error());
  r.Timestamp = *timestamp;
  auto key = read_i64(row, 0);
  if (!key) return std::unexpected(key.error());
  r.Key = *key;
  auto path = read_text(row, 1);
  if (!path) return std::unexpected(path.error());
  r.ScorePath = std::move(*path);
  if (auto v = read_u32s(row, 3, {&r.TotalNotes, &r.Perfect, &r.Great, &r.Good, &r.Ok, &r.Miss, &r.MaxCombo}); !v) {
    return std::unexpected(v.error());
  }
  auto map = read_text(row, 10);
  if (!map) return std::unexpected(map.error());
  r.CountMap = std::move(*map);
  auto ideal = read_text(row, 11);
  if (!ideal) return std::unexpected(ideal.error());
  r.CurrentIdealCountMap = std::move(*ideal);
  if (auto v = read_u32s(row, 12,
                         {&r.AutoLeftCrash, &r.AutoHiHat, &r.AutoFoot, &r.AutoSnare, &r.AutoBass, &r.AutoTom1,
                          &r.AutoTom2, &r.AutoTom3, &r.AutoRightCrash});
      !v) {
    return std::unexpected(v.error());
  }
  return r;
}

vxk::Result<void> RecordDBRecord::bind_and_execute(vxk::sqlite::Statement& statement) const {
  using namespace db_common;
  if (auto b = bind_named(statement, ":Key", Key); !b) return b;
  if (auto b = bind_named(statement, ":ScorePath", ScorePath); !b) return b;
  if (auto b = bind_named(statement, ":Timestamp", format_timestamp(Timestamp)); !b) return b;
  if (auto b = bind_u32s(statement, {{":TotalNotes", TotalNotes},
                                     {":Perfect", Perfect},
                                     {":Great", Great},
                                     {":Good", Good},
                                     {":Ok", Ok},
                                     {":Miss", Miss},
                                     {":MaxCombo", MaxCombo}});
      !b) {
    return b;
  }
  if (auto b = bind_named(statement, ":CountMap", CountMap); !b) return b;
  if (auto b = bind_named(statement, ":CurrentIdealCountMap", CurrentIdealCountMap); !b) return b;
  if (auto b = bind_u32s(statement, {{":AutoLeftCrash", AutoLeftCrash},
                                     {":AutoHiHat", AutoHiHat},
                                     {":AutoFoot", AutoFoot},
                                     {":AutoSnare", AutoSnare},
                                     {":AutoBass", AutoBass},
                                     {":AutoTom1", AutoTom1},
                                     {":AutoTom2", AutoTom2},
                                     {":AutoTom3", AutoTom3},
                                     {":AutoRightCrash", AutoRightCrash}});
      !b) {
    return b;
  }
  return statement.execute();
}

}  // namespace zorvan_core::stored::record_dbs::v012
