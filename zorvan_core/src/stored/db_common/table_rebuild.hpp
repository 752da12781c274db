#pragma once
// The table rebuild that every schema upgrade step of both stores follows: inside one transaction the old
// table is renamed to "Prev<name>", the new table is created, every old row is read and converted in memory,
// the converted rows are written with one prepared REPLACE, the old table is dropped, and the new version is
// written to user_version; then the transaction is committed, and a failed commit is a failed step. The
// version is written inside the transaction so that a table and its version label always change together.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>

namespace zorvan_core::stored::db_common {

/// The statements of one step.
struct RebuildTexts {
  /// "Scores" or "Records".
  std::string_view table;
  std::string create_table;
  std::string replace_into;
  std::int32_t new_version = 0;
};

/// The column names of the table in the connection's schema, in table order (empty when it is missing).
vxk::Result<std::vector<std::string>> table_columns(vxk::sqlite::Connection& connection, std::string_view table);
/// The column names a REPLACE text of named parameters writes: ":Key, :ScorePath" gives Key, ScorePath.
std::vector<std::string> columns_of_replace(std::string_view replace_into);

/// Logs "<message><error text>" at error level.
void log_failure(std::string_view target, std::string_view message, const vxk::Error& error);

namespace detail {
/// Steps 2 to 5: begin, foreign keys off, rename, create. Nothing when the table already has the new form
/// (a step whose version write was lost after its commit): then only the version is written.
struct Prepared {
  std::optional<Transaction> transaction;
  bool already_done = false;
};
vxk::Result<Prepared> begin_rebuild(vxk::SQLiteDB& db, const RebuildTexts& texts, std::string_view target);
/// Steps 10 to 13: drop (when the old table was renamed), foreign keys on, version, commit.
vxk::Result<std::int32_t> finish_rebuild(Transaction& transaction, const RebuildTexts& texts, std::string_view target,
                                         bool drop_prev);
}  // namespace detail

/// What a conversion gives for one old row: a record, nothing (the row is left out), or a failure that ends
/// the step.
template <class Record>
using Converted = vxk::Result<std::optional<Record>>;

/// Runs the rebuild on the step's own open store `db`. `convert(row)` turns the current old row into a new
/// record; `write(statement, record)` binds one record to the prepared REPLACE and runs it. Every failure is
/// logged with its message, rolled back (the store is as it was, user_version included) and returned; a
/// failure of SQLite while stepping through the old rows fails the step too, so no old row is ever lost
/// with the temporary table. The counter rises once per converted row, as it joins the list.
template <class Record, class Convert, class Write>
vxk::Result<std::int32_t> rebuild_table(vxk::SQLiteDB& db, const RebuildTexts& texts, std::string_view target,
                                        std::atomic<std::uint32_t>& counter, Convert&& convert, Write&& write) {
  auto prepared = detail::begin_rebuild(db, texts, target);
  if (!prepared) return std::unexpected(prepared.error());
  Transaction& transaction = *prepared->transaction;
  if (prepared->already_done) return detail::finish_rebuild(transaction, texts, target, false);

  const auto fail_with = [&](std::string_view message, const vxk::Error& error) -> vxk::Result<std::int32_t> {
    log_failure(target, message, error);
    transaction.rollback();
    return vxk::fail(vxk::hresult::S_OK, "");
  };

  std::vector<Record> records;
  std::optional<vxk::Error> read_failure;     // SQLite failed while reading: logged here
  std::optional<vxk::Error> convert_failure;  // the conversion ended the step: logged by it
  {
    const std::string select = fmt::format("SELECT * FROM Prev{}", texts.table);
    auto query = transaction.connection().prepare(select);
    if (!query) return fail_with("Transaction::prepare に失敗しました。", query.error());
    while (true) {
      auto row = query->step();
      if (!row) {
        read_failure = std::move(row.error());
        break;
      }
      if (!*row) break;
      Converted<Record> converted = convert(static_cast<const vxk::sqlite::Statement&>(*query));
      if (!converted) {
        convert_failure = std::move(converted.error());
        break;
      }
      if (!*converted) continue;
      records.push_back(std::move(**converted));
      counter.fetch_add(1, std::memory_order_relaxed);
    }
  }  // The query is finished before the old table is written, dropped or rolled back.
  if (read_failure) return fail_with("Statement::query に失敗しました。", *read_failure);
  if (convert_failure) {
    transaction.rollback();
    return std::unexpected(std::move(*convert_failure));
  }

  {
    auto statement = transaction.connection().prepare(texts.replace_into);
    if (!statement) return fail_with("Transaction::prepare に失敗しました。", statement.error());
    for (const Record& record : records) {
      auto written = write(*statement, record);
      statement->reset();
      if (!written) return fail_with("レコードの挿入に失敗しました。", written.error());
    }
  }  // The statement is released before the table is dropped.
  return detail::finish_rebuild(transaction, texts, target, true);
}

}  // namespace zorvan_core::stored::db_common
