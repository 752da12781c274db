/*
 * Stores and fetches the record of a chart in the 24-column table. `read_by_key` runs a query and
 * hands its row to `from_row`, which reads by position. `replace_into` prepares its own statement
 * in the caller's transaction, while `detail::bind_and_execute` runs a statement the caller keeps;
 * both bind through `bind_record`. The CREATE text, the REPLACE text and `from_row` must agree on
 * the column order.
 */
#include "stored/record_dbs/v013/record_db_record.hpp"

#include <vxk/src/core/log.hpp>

#include "stored/db_common/row.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/record_dbs/play_fields.hpp"

namespace zorvan_core::stored::record_dbs::v013 {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v013";

/// Binds the 24 values by name; the first failure ends the binding.
vxk::Result<void> bind_record(vxk::sqlite::Statement& statement, const RecordDBRecord& r) {
  // One key, ten play fields, one ideal map, nine flags and three ideal counts make the 24
  // parameters. A parameter added to the REPLACE needs its bind here too: SQLite takes an unbound
  // one as NULL, which a NOT NULL column refuses.
  if (auto b = db_common::bind_named(statement, ":Key", r.Key); !b) return b;
  if (auto b = bind_play_fields(statement, r); !b) return b;
  if (auto b = db_common::bind_named(statement, ":IdealCountMap", r.IdealCountMap); !b) return b;
  if (auto b = bind_flags(statement, r); !b) return b;
  return db_common::bind_u32s(
      statement,
      {{":IdealPerfect", r.IdealPerfect}, {":IdealGreat", r.IdealGreat}, {":IdealMaxCombo", r.IdealMaxCombo}});
}
}  // namespace

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Records( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Timestamp "
         "TEXT NOT NULL, TotalNotes INTEGER NOT NULL, Perfect INTEGER NOT NULL, Great INTEGER NOT NULL, Good INTEGER "
         "NOT NULL, Ok INTEGER NOT NULL, Miss INTEGER NOT NULL, MaxCombo INTEGER NOT NULL, CountMap NVARCHAR NOT NULL, "
         "IdealCountMap NVARCHAR NOT NULL, AutoLeftCrash INTEGER NOT NULL, AutoHiHat INTEGER NOT NULL, AutoFoot "
         "INTEGER "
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
  RecordDBRecord r;
  if (auto read = read_play_fields(row, {0, 1, 2, 3, 10}, kTarget, r, &r.Key); !read) {
    return std::unexpected(read.error());
  }
  auto ideal = db_common::read_text(row, 11);
  if (!ideal) return std::unexpected(ideal.error());
  r.IdealCountMap = std::move(*ideal);
  // Nine flags fill columns 12 to 20, so the three ideal counts come from 21, 22 and 23, in the
  // order of the pointers.
  if (auto read = read_flags_and(row, 12, r, {&r.IdealPerfect, &r.IdealGreat, &r.IdealMaxCombo}); !read) {
    return std::unexpected(read.error());
  }
  return r;
}

vxk::Result<std::optional<RecordDBRecord>> RecordDBRecord::read_by_key(vxk::sqlite::Connection& connection,
                                                                       std::int64_t key) {
  // `SELECT *` gives the columns in table order, which the positions in `from_row` depend on.
  // `Key` is the primary key, so one step finds the only possible row.
  auto query = connection.prepare_cached("SELECT * FROM Records WHERE Key = ?1");
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bind(1, key); !bound) return std::unexpected(bound.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  // No row is a success with an empty optional, so a chart without a record is not mistaken for a
  // failed query.
  if (!*row) return std::optional<RecordDBRecord>{};
  auto record = from_row(*query);
  if (!record) return std::unexpected(record.error());
  return std::optional<RecordDBRecord>(std::move(*record));
}

vxk::Result<void> RecordDBRecord::replace_into(db_common::Transaction& transaction) const {
  auto statement = transaction.connection().prepare(replace_into_sql());
  vxk::Result<void> done =
      statement ? bind_record(*statement, *this) : vxk::Result<void>(std::unexpected(statement.error()));
  // A failed prepare, bind or run ends up in `done`, so all three are logged and wrapped in one
  // place; nothing runs unless every value was bound.
  if (done) done = statement->execute();
  if (!done) {
    db_common::log_failure(kTarget, "Transaction::execute: ", done.error());
    return vxk::fail(done.error().context("Transaction::execute"));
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
