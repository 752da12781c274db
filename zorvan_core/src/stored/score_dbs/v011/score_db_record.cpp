/*
 * Adds `Key` to the version-10 table by reusing that version's SQL text, reader and binder, with
 * its columns shifted by one.
 */
#include "stored/score_dbs/v011/score_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::score_dbs::v011 {

std::string create_table_sql() {
  // The version-10 columns, with `Key` in front as the primary key in place of `ScorePath`.
  const std::string v010 = v010::create_table_sql();
  // Has to match the version-10 text exactly, trailing space included: everything up to its end is
  // cut off and the new opening takes its place, which leaves the text from `Title` on.
  const std::string_view old_key = "ScorePath NVARCHAR NOT NULL PRIMARY KEY, ";
  return "CREATE TABLE IF NOT EXISTS Scores( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, " +
         v010.substr(v010.find(old_key) + old_key.size());
}

// 28 is the length of `REPLACE INTO Scores VALUES (`, so the part kept starts at `:ScorePath`.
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
