#pragma once
// Version 12 of the play-record table: the chart's content key `Key` in front, as the key.
#include <cstdint>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/play_fields.hpp>

namespace zorvan_core::stored::record_dbs::v012 {

std::string create_table_sql();
std::string replace_into_sql();

struct RecordDBRecord : PlayFields {
  std::int64_t Key = 0;
  std::string CurrentIdealCountMap;

  /// Reads column 2 (`Timestamp`) first, then 0, 1, 3 to 9, 10, 11 and 12 to 20.
  static vxk::Result<RecordDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// Binds the 21 values by name to the version-12 REPLACE and runs it.
  vxk::Result<void> bind_and_execute(vxk::sqlite::Statement& statement) const;
};

}  // namespace zorvan_core::stored::record_dbs::v012
