/*
 * Reads a chart's row, lets the caller's rule turn it into a new one and writes that back, all
 * inside one transaction.
 */
#include "stored/record_dbs/merge_row.hpp"

#include "stored/db_common/transaction.hpp"

namespace zorvan_core::stored::record_dbs {

vxk::Result<RecordDBRecord> merge_row(vxk::sqlite::Connection& connection, std::int64_t key, const MergePlay& merge,
                                      const MergeHooks& hooks) {
  auto transaction = db_common::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error().context("記録の保存を始められませんでした。"));
  auto stored = RecordDBRecord::read_by_key(transaction->connection(), key);
  if (!stored) {
    transaction->rollback();
    return std::unexpected(stored.error().context("記録の読み出しに失敗しました。"));
  }
  // Runs between the read and the write of the same transaction, so a change by another connection
  // cannot slip in and be overwritten unseen.
  const RecordDBRecord merged = merge(*stored);
  if (auto written = merged.replace_into(*transaction); !written) {
    if (hooks.write_failed) hooks.write_failed(written.error());
    transaction->rollback();
    return std::unexpected(written.error());
  }
  if (hooks.before_commit) hooks.before_commit();
  // Until this succeeds nothing is kept, so `merged` is returned only after it.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error().context("記録の確定に失敗しました。"));
  }
  return merged;
}

}  // namespace zorvan_core::stored::record_dbs
