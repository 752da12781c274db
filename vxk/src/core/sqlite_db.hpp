#pragma once
// SQLiteDB: the owner of one SQLite connection, with the file's schema version (PRAGMA user_version).
// A connection is used by one thread at a time; statements must not outlive their connection.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/core/error.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace vxk::sqlite {

class Connection;
namespace detail {
struct ConnectionState;
}

/// A prepared statement. One prepared through the connection's cache goes back to the cache, reset and
/// with its bindings cleared, when it is destroyed; others are finalised.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  /// The 1-based index of a named parameter (":Key"); an unknown name is an error.
  Result<int> parameter_index(std::string_view name) const;
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, std::span<const std::uint8_t> blob);
  Result<void> bind_null(int index);

  /// Runs to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();
  /// Runs the statement to its end, ignoring any rows.
  Result<void> execute();
  /// Makes the statement ready to run again (bindings stay).
  void reset();

  int column_count() const;
  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;

  sqlite3_stmt* raw() const noexcept { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, std::string sql, detail::ConnectionState* cache) noexcept
      : stmt_(stmt), sql_(std::move(sql)), cache_(cache) {}
  Error error(int rc) const;
  void release() noexcept;

  sqlite3_stmt* stmt_ = nullptr;
  /// The text it is cached under; empty for a statement outside the cache.
  std::string sql_;
  detail::ConnectionState* cache_ = nullptr;
};

/// An open connection with a cache of up to 16 prepared statements keyed by their SQL text.
class Connection {
 public:
  /// Open flags: read-write, create, extended result codes.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  /// Runs one or more statements that bind nothing.
  Result<void> execute_batch(std::string_view sql);
  /// Prepares a new statement (finalised when destroyed).
  Result<Statement> prepare(std::string_view sql);
  /// Takes the statement from the cache, or prepares it; it returns to the cache when destroyed.
  Result<Statement> prepare_cached(std::string_view sql);

  /// False while a transaction is open.
  bool is_autocommit() const;

  sqlite3* handle() const noexcept;

  static constexpr std::size_t kStatementCacheCapacity = 16;

 private:
  explicit Connection(std::unique_ptr<detail::ConnectionState> state) noexcept;
  std::unique_ptr<detail::ConnectionState> state_;
};

/// The code of a failure because another connection holds the database (SQLITE_BUSY after the busy wait):
/// the system's "in use" code, so that a caller can keep its work and try again later.
inline constexpr HRESULT kBusy = hresult::from_win32(170);

/// Error text of the connection with the result code ("database is locked (code 5)"); its code is `kBusy`
/// for SQLITE_BUSY, else E_FAIL.
Error error_of(sqlite3* db, int rc);

}  // namespace vxk::sqlite

namespace vxk {

class SQLiteDB {
 public:
  /// Opens (or creates) the database file; `path` is a plain path (expand folder variables first). A
  /// failure is logged with the path in its masked form and returned.
  static Result<SQLiteDB> open(const std::filesystem::path& path);

  /// The schema version; E_FAIL (logged) when it cannot be read.
  Result<std::int32_t> get_user_version();
  /// Writes the schema version into the file header at once; E_FAIL (logged) when it cannot be written.
  Result<void> set_user_version(std::int32_t version);

  sqlite::Connection Connection;

 private:
  explicit SQLiteDB(sqlite::Connection connection) noexcept : Connection(std::move(connection)) {}
};

}  // namespace vxk
