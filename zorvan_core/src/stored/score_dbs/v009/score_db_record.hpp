#pragma once
// Version 9 of the chart table: the version-8 columns and the play length `Duration`.
#include <cstdint>
#include <string>

#include <zorvan_core/src/stored/score_dbs/v008/score_db_record.hpp>

namespace zorvan_core::stored::score_dbs::v009 {

std::string create_table_sql();
std::string replace_into_sql();

struct ScoreDBRecord : v008::ScoreDBRecord {
  std::uint32_t Duration = 0;

  /// Reads columns 0 to 20; the first column that breaks its type fails the row.
  static vxk::Result<ScoreDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// Binds the 21 values by name to the version-9 REPLACE and runs it.
  vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement) const;
};

}  // namespace zorvan_core::stored::score_dbs::v009
