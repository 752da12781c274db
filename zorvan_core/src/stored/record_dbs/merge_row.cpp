#include "stored/record_dbs/merge_row.hpp"

#include "stored/db_common/transaction.hpp"

namespace zorvan_core::stored::record_dbs {

vxk::Result<RecordDBRecord> merge_row(vxk::sqlite::Connection& connection, std::int64_t key, const MergePlay& merge) {
  auto transaction = db_common::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto stored = RecordDBRecord::read_by_key(transaction->connection(), key);
  if (!stored) {
    transaction->rollback();
    return std::unexpected(stored.error());
  }
  const RecordDBRecord merged = merge(*stored);
  if (auto written = merged.replace_into(*transaction); !written) {
    transaction->rollback();
    return std::unexpected(written.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return merged;
}

}  // namespace zorvan_core::stored::record_dbs
