/*
 * Does the SQL at both ends of a table rebuild, around the copying of rows in `rebuild_table`.
 * `begin_rebuild` opens the transaction, compares the columns and puts the empty new table in
 * place; `finish_rebuild` removes the old one, writes the version and commits. The Transaction
 * travels between them inside Prepared, so both ends work in the same one. A failure is logged
 * here with its cause, and the caller gets an error with empty text.
 */
#include "stored/db_common/table_rebuild.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::db_common {

void log_failure(std::string_view target, std::string_view message, const vxk::Error& error) {
  vxk::log::error(target, "{}{}", message, error.message());
}

vxk::Result<std::vector<std::string>> table_columns(vxk::sqlite::Connection& connection, std::string_view table) {
  // Only the two fixed table names reach this text.
  auto statement = connection.prepare(table == "Scores" ? "PRAGMA table_info(Scores)" : "PRAGMA table_info(Records)");
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::string> names;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    // Column 1 of a table_info row is the column's name; column 0 is its position.
    names.push_back(statement->column_text(1));
  }
  return names;
}

// Each name runs from a ':' to the next ',' or ')': "(:Key, :ScorePath)" gives "Key", then
// "ScorePath". A space before the comma would become part of the name, and a ':' elsewhere in the
// text would start a false one.
std::vector<std::string> columns_of_replace(std::string_view replace_into) {
  std::vector<std::string> names;
  for (std::size_t pos = replace_into.find(':'); pos != std::string_view::npos; pos = replace_into.find(':', pos)) {
    const std::size_t end = replace_into.find_first_of(",)", pos);
    names.emplace_back(replace_into.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  return names;
}

namespace detail {

vxk::Result<Prepared> begin_rebuild(vxk::SQLiteDB& db, const RebuildTexts& texts, std::string_view target) {
  auto begun = Transaction::begin(db.Connection);
  if (!begun) {
    log_failure(target, "トランザクションの取得に失敗しました。", begun.error());
    return vxk::fail(vxk::hresult::S_OK, "");
  }
  Prepared prepared;
  prepared.transaction.emplace(std::move(*begun));
  Transaction& transaction = *prepared.transaction;
  // For failures once the transaction is open: the log line keeps the cause, since the returned
  // error carries no text.
  const auto fail_with = [&](std::string_view message, const vxk::Error& error) -> vxk::Result<Prepared> {
    log_failure(target, message, error);
    transaction.rollback();
    return vxk::fail(vxk::hresult::S_OK, "");
  };

  // A table that already has the new columns was rebuilt by an earlier run whose version write was lost
  // (older versions of the program wrote it after the commit): reading it again with the old reader would
  // drop every row, so only the version is written.
  auto columns = table_columns(transaction.connection(), texts.table);
  if (!columns) return fail_with("テーブルの存在チェックに失敗しました。 ", columns.error());
  // Names, count and order must all match, so `replace_into` has to list its parameters in the
  // order `create_table` declares the columns. A step that leaves the column names as they were
  // would be taken for done, and its rows would not be converted.
  if (*columns == columns_of_replace(texts.replace_into)) {
    vxk::log::warn(target, "{} テーブルは既に v{:03} の形式です。user_version だけを更新します。", texts.table,
                   texts.new_version);
    prepared.already_done = true;
    return prepared;
  }

  if (auto r = transaction.connection().execute_batch("PRAGMA foreign_keys = OFF"); !r) {
    return fail_with("外部キー制約のOFFに失敗しました。", r.error());
  }
  // The rename comes before the create, which needs the name to be free; the old rows are then
  // read from the Prev table.
  const std::string rename =
      texts.table == "Scores" ? "ALTER TABLE Scores RENAME TO PrevScores" : "ALTER TABLE Records RENAME TO PrevRecords";
  if (auto r = transaction.connection().execute_batch(rename); !r) {
    return fail_with("テーブルの改名に失敗しました。", r.error());
  }
  if (auto r = transaction.connection().execute_batch(texts.create_table); !r) {
    return fail_with("新しいテーブルの作成に失敗しました。", r.error());
  }
  return prepared;
}

vxk::Result<std::int32_t> finish_rebuild(Transaction& transaction, const RebuildTexts& texts, std::string_view target,
                                         bool drop_prev) {
  const auto fail_with = [&](std::string_view message, const vxk::Error& error) -> vxk::Result<std::int32_t> {
    log_failure(target, message, error);
    transaction.rollback();
    return vxk::fail(vxk::hresult::S_OK, "");
  };
  auto& connection = transaction.connection();
  // False when `begin_rebuild` found the new columns already there: nothing was renamed, so there
  // is no Prev table to drop.
  if (drop_prev) {
    const char* drop = texts.table == "Scores" ? "DROP TABLE PrevScores" : "DROP TABLE PrevRecords";
    if (auto r = connection.execute_batch(drop); !r) return fail_with("テーブルの削除に失敗しました。", r.error());
  }
  if (auto r = connection.execute_batch("PRAGMA foreign_keys = ON"); !r) {
    return fail_with("外部キー制約のONに失敗しました。", r.error());
  }
  // The version is written inside the transaction: it becomes visible with the rebuilt table or not at all.
  if (auto r = connection.execute_batch(fmt::format("PRAGMA user_version = {}", texts.new_version)); !r) {
    return fail_with("user_version の更新に失敗しました。", r.error());
  }
  if (auto r = transaction.commit(); !r) {
    log_failure(target, "コミットに失敗しました。", r.error());
    transaction.rollback();
    return vxk::fail(vxk::hresult::S_OK, "");
  }
  // Reached only after the commit succeeded, so the caller may take this as the stored version.
  return texts.new_version;
}

}  // namespace detail

}  // namespace zorvan_core::stored::db_common
