#pragma once
// A transaction on one connection of a store: "BEGIN DEFERRED" when it starts, "COMMIT" or "ROLLBACK" when it
// ends; one dropped while the connection is still inside it is rolled back.
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::stored::db_common {

class Transaction {
 public:
  /// Begins a deferred transaction on the connection.
  static vxk::Result<Transaction> begin(vxk::sqlite::Connection& connection);

  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  vxk::sqlite::Connection& connection() const noexcept { return *connection_; }

  /// "COMMIT"; when the connection is still inside the transaction afterwards, "ROLLBACK" (its own failure
  /// ignored). The failure of the COMMIT is returned.
  vxk::Result<void> commit();
  /// "ROLLBACK", and once more when the connection is still inside a transaction; failures are ignored.
  void rollback() noexcept;

 private:
  explicit Transaction(vxk::sqlite::Connection& connection) noexcept : connection_(&connection) {}
  vxk::sqlite::Connection* connection_ = nullptr;
};

}  // namespace zorvan_core::stored::db_common
