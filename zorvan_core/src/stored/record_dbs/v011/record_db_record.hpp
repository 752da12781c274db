#pragma once
// Version 11 of the play-record table: `ScorePath` as the key, the ideal count map `CurrentIdealCountMap`,
// every `Timestamp` year-first.
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/play_fields.hpp>

namespace zorvan_core::stored::record_dbs::v011 {

std::string create_table_sql();
std::string replace_into_sql();

struct RecordDBRecord : PlayFields {
  std::string CurrentIdealCountMap;

  /// Reads column 1 (`Timestamp`) first, then 0, 2 to 8, 9, 10 and 11 to 19.
  static vxk::Result<RecordDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// Binds the twenty values by name to the version-11 REPLACE and runs it.
  vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement) const;
};

}  // namespace zorvan_core::stored::record_dbs::v011
