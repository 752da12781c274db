/*
 * Wraps SQLite connections and prepared statements in owning types that report failures as
 * `Result`, and builds on them a database class that reads and writes `user_version`. A statement
 * from `prepare_cached` is taken out of the connection's cache while in use and goes back when its
 * `Statement` is released; one from `prepare` is finalised instead. SQLite's result codes pass
 * through `code_of`, which turns them into system codes. A cached statement holds a plain pointer
 * to the `ConnectionState`, so it must be released before the connection is destroyed.
 */
#include "core/sqlite_db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <list>

#include "core/folder_variables.hpp"
#include "core/log.hpp"
#include "sync/lock_layer.hpp"

namespace vxk::sqlite {

namespace detail {

/// The handle and its statement cache, at a fixed address so that statements can find their way back
/// after the connection has been moved.
struct ConnectionState {
  sqlite3* db = nullptr;
  /// Most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache;

  explicit ConnectionState(sqlite3* handle) : db(handle) {}
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;
  ~ConnectionState() {
    // The cached statements go first: while one of them still existed, the close below would stay
    // pending and the database would remain open.
    for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
    // Deferred close: a statement still alive keeps the connection until it is finalised.
    sqlite3_close_v2(db);
  }

  // Hands over an idle statement and removes its entry, so two users of the same text never share
  // one cursor. The second finds nothing here and has to prepare its own.
  sqlite3_stmt* take(std::string_view sql) {
    auto it = std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == sql; });
    if (it == cache.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    cache.erase(it);
    return stmt;
  }

  void give_back(std::string sql, sqlite3_stmt* stmt) {
    // Reset ends the run, and with it the read lock an unfinished query may hold; clearing the
    // bindings sets the parameters to NULL, so the next user doesn't inherit old values.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The same text taken twice at once comes back twice: keep one.
    if (std::any_of(cache.begin(), cache.end(), [&](const auto& e) { return e.first == sql; })) {
      sqlite3_finalize(stmt);
      return;
    }
    cache.emplace_front(std::move(sql), stmt);
    // One entry is added at a time, so dropping one is enough to get back to the capacity. The
    // back is the statement returned longest ago.
    if (cache.size() > Connection::kStatementCacheCapacity) {
      sqlite3_finalize(cache.back().second);
      cache.pop_back();
    }
  }
};

}  // namespace detail

namespace {

// The errno number goes in as it is, with no translation to a Win32 error number.
HRESULT of_errno(int err) { return hresult::from_win32(static_cast<std::uint32_t>(err)); }

/// The store's answer as the system's code, so that a caller can tell a full disk or a read-only folder from
/// a damaged store: the system's own error where SQLite kept one that says it.
HRESULT code_of(sqlite3* db, int rc) {
  const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
  // The low byte is the primary result code; extended codes add detail above it. For example
  // SQLITE_IOERR_WRITE is 778, and 778 & 0xFF gives 10, SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_BUSY: return kBusy;
    case SQLITE_FULL: return of_errno(ENOSPC);
    case SQLITE_READONLY: return system == EACCES || system == EPERM ? of_errno(system) : of_errno(EROFS);
    case SQLITE_PERM: return of_errno(EACCES);
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      // Only these errno values are passed on. Anything else, including the 0 used when there is
      // no handle, ends as E_FAIL.
      for (const int err : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR}) {
        if (system == err) return of_errno(err);
      }
      return hresult::E_FAIL;
    default: return hresult::E_FAIL;
  }
}

}  // namespace

// Call this before any other SQLite call on the same connection, since message and system errno
// describe the latest failure there. Without a handle, the text is the generic one for `rc`.
Error error_of(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error(code_of(db, rc), fmt::format("{} (code {})", text, rc));
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      sql_(std::move(other.sql_)),
      cache_(std::exchange(other.cache_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be given up before its pointer is overwritten, or it would
    // leak. The self-assignment test keeps this from releasing the very statement being assigned.
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::move(other.sql_);
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// A non-null `cache_` means the statement is lent by a connection and goes back there; otherwise
// it is owned outright. Clearing both pointers makes a second call, or a call on a moved-from
// object, do nothing.
void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (cache_ != nullptr) {
    cache_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_ = nullptr;
}

Error Statement::error(int rc) const { return error_of(sqlite3_db_handle(stmt_), rc); }

// The name includes its prefix character, as in ":id". SQLite numbers parameters from 1, which
// leaves 0 to mean that the name is not there. The copy supplies the terminating NUL that a view
// may lack.
Result<int> Statement::parameter_index(std::string_view name) const {
  const int index = sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
  if (index == 0) return fail(hresult::E_INVALIDARG, fmt::format("Invalid parameter name: {}", name));
  return index;
}

namespace {
Result<void> bound(const Statement& s, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(error_of(sqlite3_db_handle(s.raw()), rc));
}
}  // namespace

Result<void> Statement::bind(int index, std::int64_t value) {
  return bound(*this, sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, double value) { return bound(*this, sqlite3_bind_double(stmt_, index, value)); }

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need not
// outlive it. The blob overload does the same.
Result<void> Statement::bind(int index, std::string_view text) {
  return bound(*this, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::span<const std::uint8_t> blob) {
  return bound(*this, sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_null(int index) { return bound(*this, sqlite3_bind_null(stmt_, index)); }

// True means a row is ready to be read through the column methods, false that the run is over.
// After a row the statement stays active until it is stepped to the end, reset or released.
Result<bool> Statement::step() {
  sync::check_blocking_call("SQLite");
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is built before the reset, while the connection still describes this failure.
  Error e = error(rc);
  sqlite3_reset(stmt_);
  return fail(std::move(e));
}

Result<void> Statement::execute() {
  sync::check_blocking_call("SQLite");
  // Rows the statement yields are stepped over and discarded. On failure `step` has already reset
  // the statement; on success the reset below leaves it ready to run again with the same bindings.
  while (true) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  // The text is fetched before its size: fetching may convert the value to UTF-8, and the byte
  // count must be that of the converted form. SQL NULL comes back as an empty string, so ask
  // `column_is_null` first where the difference matters.
  const auto* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// --- Connection ---

Connection::Connection(std::unique_ptr<detail::ConnectionState> state) noexcept : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sync::check_blocking_call("SQLite");
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) {
    return fail(hresult::E_INVALIDARG, "the path contains a NUL character");
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(text.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. It carries the error message, so
    // it is read first and closed afterwards.
    Error e = error_of(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  // A locked database is retried for up to 5 seconds before a statement fails with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  return Connection(std::make_unique<detail::ConnectionState>(db));
}

sqlite3* Connection::handle() const noexcept { return state_ ? state_->db : nullptr; }

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(state_->db) != 0; }

Result<void> Connection::execute_batch(std::string_view sql) {
  sync::check_blocking_call("SQLite");
  std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message is allocated by SQLite, so it is copied here before being freed.
  std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(code_of(state_->db, rc), fmt::format("{} (code {})", detail, rc));
}

// Only the first statement of the text is compiled. Text holding just blanks or comments succeeds
// with a null statement, which is reported as an error here.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(error_of(state_->db, rc));
  if (stmt == nullptr) return fail(hresult::E_INVALIDARG, "the SQL text holds no statement");
  return Statement(stmt, std::string(), nullptr);
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (sqlite3_stmt* stmt = state_->take(sql)) return Statement(stmt, std::string(sql), state_.get());
  auto made = prepare(sql);
  if (!made) return made;
  Statement s = std::move(*made);
  // Setting the text and the cache pointer turns the freshly prepared statement into a cached one:
  // its first release puts it into the cache under this text.
  s.sql_ = std::string(sql);
  s.cache_ = state_.get();
  return s;
}

}  // namespace vxk::sqlite

namespace vxk {

namespace {
constexpr std::string_view kTarget = "vxk::core::sqlite_db";
constexpr std::string_view kUserVersion = "user_version";
}  // namespace

Result<SQLiteDB> SQLiteDB::open(const std::filesystem::path& path) {
  auto connection = sqlite::Connection::open(path);
  if (!connection) {
    log::error(kTarget, "sqlite3_open_v2: {}", connection.error().message());
    log::error(kTarget, "SQLiteDB ファイルへの接続または新規生成に失敗しました。[{}]",
               FolderVariables::mask(path.string()));
    return fail(std::move(connection.error()));
  }
  return SQLiteDB(std::move(*connection));
}

Result<std::int32_t> SQLiteDB::get_user_version() {
  const auto failed = [](const Error& e) {
    log::error(kTarget, "user_version の取得に失敗しました。{}", e.message());
    // E_FAIL as before; the store's answer goes with it as the cause, for the player's words of why.
    return fail(e.context(hresult::E_FAIL, "user_version"));
  };
  auto statement = Connection.prepare_cached(fmt::format("PRAGMA {}", kUserVersion));
  if (!statement) return failed(statement.error());
  auto row = statement->step();
  if (!row) return failed(row.error());
  if (!*row) return failed(Error(hresult::E_FAIL, "Query returned no rows"));
  // The header field is a signed 32-bit integer.
  return static_cast<std::int32_t>(statement->column_int64(0));
}

Result<void> SQLiteDB::set_user_version(std::int32_t version) {
  auto done = Connection.execute_batch(fmt::format("PRAGMA {}={}", kUserVersion, version));
  if (!done) {
    log::error(kTarget, "user_version の更新に失敗しました。{}", done.error().message());
    return fail(done.error().context(hresult::E_FAIL, "user_version"));
  }
  return {};
}

}  // namespace vxk
