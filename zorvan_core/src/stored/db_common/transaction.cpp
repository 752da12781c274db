/*
 * Brackets work on one connection between BEGIN and COMMIT or ROLLBACK, asking the connection's
 * autocommit state, not a flag of its own, whether a transaction is still open.
 */
#include "stored/db_common/transaction.hpp"

namespace zorvan_core::stored::db_common {

vxk::Result<Transaction> Transaction::begin(vxk::sqlite::Connection& connection) {
  if (auto begun = connection.execute_batch("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

Transaction::~Transaction() {
  // A moved-from object holds null and an ended transaction has autocommit back on, so neither
  // rolls back.
  if (connection_ != nullptr && !connection_->is_autocommit()) rollback();
}

vxk::Result<void> Transaction::commit() {
  auto committed = connection_->execute_batch("COMMIT");
  // SQLite stays inside the transaction when COMMIT fails as busy; without this the connection's
  // next BEGIN would fail.
  if (!connection_->is_autocommit()) (void)connection_->execute_batch("ROLLBACK");
  return committed;
}

void Transaction::rollback() noexcept {
  (void)connection_->execute_batch("ROLLBACK");
  if (!connection_->is_autocommit()) (void)connection_->execute_batch("ROLLBACK");
}

}  // namespace zorvan_core::stored::db_common
