#pragma once
// A row of the oldest play-record table the store still upgrades (version 10): nineteen columns, read by
// position, without a key, an ideal count map or ideal counts.
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/play_fields.hpp>

namespace zorvan_core::stored::record_dbs::v010 {

struct RecordDBRecord : PlayFields {
  /// Reads column 1 (`Timestamp`) first, then 0, 2 to 8, 9 and 10 to 18; the first column that breaks its
  /// type fails the row.
  static vxk::Result<RecordDBRecord> from_row(const vxk::sqlite::Statement& row);
};

}  // namespace zorvan_core::stored::record_dbs::v010
