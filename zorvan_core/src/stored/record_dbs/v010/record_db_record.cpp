/*
 * Turns a row of the nineteen-column table into a record by column position; -1 marks the absent
 * key, and the flags fill columns 10 to 18.
 */
#include "stored/record_dbs/v010/record_db_record.hpp"

namespace zorvan_core::stored::record_dbs::v010 {

vxk::Result<RecordDBRecord> RecordDBRecord::from_row(const vxk::sqlite::Statement& row) {
  RecordDBRecord r;
  if (auto read = read_play_fields(row, {-1, 0, 1, 2, 9}, "zorvan_core::stored::record_dbs::v010", r); !read) {
    return std::unexpected(read.error());
  }
  if (auto read = read_flags_and(row, 10, r, {}); !read) return std::unexpected(read.error());
  return r;
}

}  // namespace zorvan_core::stored::record_dbs::v010
