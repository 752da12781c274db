#pragma once
// Version 11 of the chart table: the chart file's content key `Key` in front, as the key, and every
// `LastWriteTime` in one form.
#include <cstdint>
#include <string>

#include <zorvan_core/src/stored/score_dbs/v010/score_db_record.hpp>

namespace zorvan_core::stored::score_dbs::v011 {

std::string create_table_sql();
std::string replace_into_sql();

/// `Key` followed by the thirty version-10 fields.
struct ScoreDBRecord : v010::ScoreDBRecord {
  std::int64_t Key = 0;

  /// Reads columns 0 to 30; the first column that breaks its type fails the row.
  static vxk::Result<ScoreDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// Binds the 31 values by name to the version-11 REPLACE and runs it.
  vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement) const;
};

}  // namespace zorvan_core::stored::score_dbs::v011
