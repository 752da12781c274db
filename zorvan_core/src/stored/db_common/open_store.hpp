#pragma once
// Opening a store: connect (a file that cannot be opened, or that is not a database, is moved aside and a
// new one created), then create the table with its version when it is missing.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::stored::db_common {

struct StoreDescription {
  std::string_view log_target;
  /// "Scores" or "Records".
  std::string_view table;
  std::string create_table;
  std::int32_t version = 0;
  /// Logged with the error text when the first connection attempt fails ("" for none).
  std::string_view first_open_failed;
  /// Logged when the second attempt fails too; `with_error` appends the error text.
  std::string_view second_open_failed;
  bool second_open_failed_with_error = false;
  /// How long a statement waits for another connection's lock before it fails busy; zero keeps the
  /// connection's own wait.
  std::chrono::milliseconds busy_wait{0};
};

vxk::Result<vxk::SQLiteDB> open_store(const std::string& path, const StoreDescription& store);

/// Runs a fixed "DELETE … WHERE Key = ?1" with the key on the caller's transaction; a failure is logged and
/// returned as E_FAIL.
vxk::Result<void> delete_by_key(vxk::sqlite::Connection& transaction_connection, const char* sql, std::int64_t key,
                                std::string_view log_target);

/// Deletes every row of the store's table ("Scores" or "Records") in a transaction of its own; the number of
/// rows deleted, or an empty failure after logging.
vxk::Result<std::int64_t> delete_all_rows(vxk::SQLiteDB& db, std::string_view table, std::string_view log_target);

}  // namespace zorvan_core::stored::db_common
