#include "stored/record_dbs/v013/record_db_record.hpp"

#include <vxk/core/log.hpp>

#include "stored/db_common/row.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/db_common/timestamp.hpp"

namespace zorvan_core::stored::record_dbs::v013 {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v013";

/// Binds the 24 values by name; the first failure ends the binding.
vxk::Result<void> bind_record(vxk::sqlite::Statement& statement, const RecordDBRecord& r) {
  using namespace db_common;
  if (auto b = bind_named(statement, ":Key", r.Key); !b) return b;
  if (auto b = bind_named(statement, ":ScorePath", r.ScorePath); !b) return b;
  if (auto b = bind_named(statement, ":Timestamp", format_timestamp(r.Timestamp)); !b) return b;
  if (auto b = bind_u32s(statement, {{":TotalNotes", r.TotalNotes},
                                     {":Perfect", r.Perfect},
                                     {":Great", r.Great},
                                     {":Good", r.Good},
                                     {":Ok", r.Ok},
                                     {":Miss", r.Miss},
                                     {":MaxCombo", r.MaxCombo}});
      !b) {
    return b;
  }
  if (auto b = bind_named(statement, ":CountMap", r.CountMap); !b) return b;
  if (auto b = bind_named(statement, ":IdealCountMap", r.IdealCountMap); !b) return b;
  return bind_u32s(statement, {{":AutoLeftCrash", r.AutoLeftCrash},
                               {":AutoHiHat", r.AutoHiHat},
                               {":AutoFoot", r.AutoFoot},
                               {":AutoSnare", r.AutoSnare},
                               {":AutoBass", r.AutoBass},
                               {":AutoTom1", r.AutoTom1},
                               {":AutoTom2", r.AutoTom2},
                               {":AutoTom3", r.AutoTom3},
                               {":AutoRightCrash", r.AutoRightCrash},
                               {":IdealPerfect", r.IdealPerfect},
                               {":IdealGreat", r.IdealGreat},
                               {":IdealMaxCombo", r.IdealMaxCombo}});
}
}  // namespace

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Records( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Timestamp "
         "TEXT NOT NULL, TotalNotes INTEGER NOT NULL, Perfect INTEGER NOT NULL, Great INTEGER NOT NULL, Good INTEGER "
         "NOT NULL, Ok INTEGER NOT NULL, Miss INTEGER NOT NULL, MaxCombo INTEGER NOT NULL, CountMap NVARCHAR NOT NULL, "
         "IdealCountMap NVARCHAR NOT NULL, AutoLeftCrash INTEGER NOT NULL, AutoHiHat INTEGER NOT NULL, AutoFoot INTEGER "
         "NOT NULL, AutoSnare INTEGER NOT NULL, AutoBass INTEGER NOT NULL, AutoTom1 INTEGER NOT NULL, AutoTom2 INTEGER "
         "NOT NULL, AutoTom3 INTEGER NOT NULL, AutoRightCrash INTEGER NOT NULL, IdealPerfect INTEGER NOT NULL, "
         "IdealGreat INTEGER NOT NULL, IdealMaxCombo INTEGER NOT NULL)";
}

std::string replace_into_sql() {
  return "REPLACE INTO Records VALUES (:Key, :ScorePath, :Timestamp, :TotalNotes, :Perfect, :Great, :Good, :Ok, "
         ":Miss, :MaxCombo, :CountMap, :IdealCountMap, :AutoLeftCrash, :AutoHiHat, :AutoFoot, :AutoSnare, :AutoBass, "
         ":AutoTom1, :AutoTom2, :AutoTom3, :AutoRightCrash, :IdealPerfect, :IdealGreat, :IdealMaxCombo)";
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
  r.IdealCountMap = std::move(*ideal);
  if (auto v = read_u32s(row, 12,
                         {&r.AutoLeftCrash, &r.AutoHiHat, &r.AutoFoot, &r.AutoSnare, &r.AutoBass, &r.AutoTom1,
                          &r.AutoTom2, &r.AutoTom3, &r.AutoRightCrash, &r.IdealPerfect, &r.IdealGreat,
                          &r.IdealMaxCombo});
      !v) {
    return std::unexpected(v.error());
  }
  return r;
}

vxk::Result<void> RecordDBRecord::replace_into(db_common::Transaction& transaction) const {
  auto statement = transaction.connection().prepare(replace_into_sql());
  vxk::Result<void> done = statement ? bind_record(*statement, *this) : vxk::Result<void>(std::unexpected(statement.error()));
  if (done) done = statement->execute();
  if (!done) {
    db_common::log_failure(kTarget, "Transaction::execute: ", done.error());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  return {};
}

namespace detail {
vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement, const RecordDBRecord& record) {
  if (auto bound = bind_record(statement, record); !bound) return bound;
  return statement.execute();
}
}  // namespace detail

}  // namespace zorvan_core::stored::record_dbs::v013
