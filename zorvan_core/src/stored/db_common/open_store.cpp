#include "stored/db_common/open_store.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>

#include "stored/db_common/row.hpp"
#include "stored/db_common/store_file.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/db_common/transaction.hpp"

namespace zorvan_core::stored::db_common {

namespace {

enum class Checked { Ready, Corrupt, Failed };

/// Steps 3 to 8: the table check and, when it is missing, its creation with the version.
Checked ensure_table(vxk::SQLiteDB& db, const StoreDescription& store, vxk::Error& error) {
  const auto target = store.log_target;
  auto begun = Transaction::begin(db.Connection);
  if (!begun) {
    log_failure(target, "トランザクションの開始に失敗しました。", begun.error());
    error = begun.error().context("トランザクションの開始に失敗しました。");
    return Checked::Failed;
  }
  Transaction transaction = std::move(*begun);
  std::int64_t count = 0;
  {
    auto query = db.Connection.prepare(
        store.table == "Scores" ? "SELECT COUNT(*) FROM sqlite_master WHERE TYPE='table' AND NAME='Scores'"
                                : "SELECT COUNT(*) FROM sqlite_master WHERE TYPE='table' AND NAME='Records'");
    vxk::Result<bool> row = query ? query->step() : vxk::Result<bool>(std::unexpected(query.error()));
    if (!row || !*row) {
      const vxk::Error cause = row ? vxk::Error("Query returned no rows") : row.error();
      const bool corrupt = last_error_is_corrupt(db.Connection);
      log_failure(target, "テーブルの存在チェックに失敗しました。 ", cause);
      query = vxk::fail("");
      transaction.rollback();
      error = cause.context("テーブルの存在チェックに失敗しました。");
      return corrupt ? Checked::Corrupt : Checked::Failed;
    }
    count = query->column_int64(0);
  }
  if (count != 0) {
    // The table exists: nothing is changed, user_version included; a failed commit only ends the read.
    (void)transaction.commit();
    return Checked::Ready;
  }
  const auto step = [&](std::string_view sql, std::string_view message) {
    auto r = db.Connection.execute_batch(sql);
    if (!r) {
      log_failure(target, message, r.error());
      transaction.rollback();
      error = r.error().context(std::string(message));
    }
    return r.has_value();
  };
  if (!step("PRAGMA foreign_keys = OFF", "外部キー制約の一時OFFに失敗しました。")) return Checked::Failed;
  if (!step(store.create_table, "テーブルの作成に失敗しました。")) return Checked::Failed;
  if (!step("PRAGMA foreign_keys = ON", "外部キー制約の復元(ON)に失敗しました。")) return Checked::Failed;
  // The version goes into the same transaction, so a new table never exists without its version.
  if (!step(fmt::format("PRAGMA user_version = {}", store.version), "user_version の更新に失敗しました。")) {
    return Checked::Failed;
  }
  if (auto committed = transaction.commit(); !committed) {
    log_failure(target, "コミットに失敗しました。", committed.error());
    error = committed.error().context("コミットに失敗しました。");
    return Checked::Failed;
  }
  return Checked::Ready;
}

/// A rollback journal whose header begins with zeros is not hot: SQLite neither plays it back nor removes it,
/// and it would stay beside the store for good. A process killed as its transaction ended leaves one (the
/// header zeroed), and so does one killed after the journal took the pages but before it was synced and its
/// header's magic written (only the magic and the record count zeroed; the store itself not yet touched). It
/// is removed while this connection holds the store exclusively, so that no other connection is in the middle
/// of a transaction that owns it; a store in use is left for the next time.
void remove_stale_journal(vxk::SQLiteDB& db, const std::string& path, std::string_view log_target) {
  const std::string journal = path + "-journal";
  const auto header_zeroed = [&] {
    // Read without waiting: a journal that is no regular file is SQLite's to refuse, not this check's to wait on.
    // The magic, as SQLite tells a hot journal by it.
    auto header = vxk::read_outside_file_head(journal, vxk::OutsideFileKind::Store, 8);
    return header && !header->empty() && std::ranges::all_of(*header, [](char c) { return c == 0; });
  };
  std::error_code ec;
  if (!std::filesystem::exists(journal, ec) || !header_zeroed()) return;
  if (!db.Connection.execute_batch("BEGIN EXCLUSIVE")) return;
  if (header_zeroed() && std::filesystem::remove(journal, ec)) {
    vxk::log::info(log_target, "使われなくなったジャーナルファイルを削除しました。[{}]",
                   vxk::FolderVariables::mask(journal));
  }
  (void)db.Connection.execute_batch("COMMIT");
}

}  // namespace

vxk::Result<vxk::SQLiteDB> open_store(const std::string& path, const StoreDescription& store) {
  const auto retry_failed = [&](const vxk::Error& cause) {
    if (store.second_open_failed_with_error) {
      log_failure(store.log_target, store.second_open_failed, cause);
    } else {
      vxk::log::error(store.log_target, "{}", store.second_open_failed);
    }
    // The failure carries its cause, so that whoever reports it can say why.
    return vxk::fail(cause.context(std::string(store.second_open_failed)));
  };
  // Kept as a backup rather than deleted: a connection may fail for reasons that have nothing to do with the
  // file's content, and a damaged file may still hold what a player earned.
  const auto start_anew = [&](const vxk::Error& cause) {
    if (!store.first_open_failed.empty()) log_failure(store.log_target, store.first_open_failed, cause);
    (void)move_aside(path, store.log_target);
    return vxk::SQLiteDB::open(path);
  };

  const auto set_busy_wait = [&](vxk::SQLiteDB& opened) {
    if (store.busy_wait.count() > 0) {
      (void)opened.Connection.execute_batch(fmt::format("PRAGMA busy_timeout = {}", store.busy_wait.count()));
    }
  };
  // What stands at the path is looked at first: SQLite would wait for good on a FIFO, and write every record
  // into a link to /dev/zero, keeping none.
  if (!set_aside_if_unusable(path, store.log_target).usable) {
    return retry_failed(vxk::Error(vxk::E_NOT_REGULAR_FILE, "the store's file cannot be used nor moved aside"));
  }
  bool renewed = false;
  auto db = vxk::SQLiteDB::open(path);
  if (!db) {
    renewed = true;
    db = start_anew(db.error());
    if (!db) return retry_failed(db.error());
  }
  set_busy_wait(*db);
  vxk::Error error(vxk::hresult::S_OK, "");
  Checked checked = ensure_table(*db, store, error);
  if (checked == Checked::Corrupt && !renewed) {
    // A file that is not a database can never be opened as the store.
    db = vxk::fail(vxk::Error("the file is not a database"));
    db = start_anew(vxk::Error("file is not a database"));
    if (!db) return retry_failed(db.error());
    set_busy_wait(*db);
    checked = ensure_table(*db, store, error);
  }
  if (checked != Checked::Ready) return vxk::fail(std::move(error));
  remove_stale_journal(*db, path, store.log_target);
  return std::move(*db);
}

vxk::Result<void> delete_by_key(vxk::sqlite::Connection& transaction_connection, const char* sql, std::int64_t key,
                                std::string_view log_target) {
  auto statement = transaction_connection.prepare(sql);
  vxk::Result<void> done = statement ? statement->bind(1, key) : vxk::Result<void>(std::unexpected(statement.error()));
  if (done) done = statement->execute();
  if (!done) {
    log_failure(log_target, "Transaction::execute: ", done.error());
    // E_FAIL, or the busy code when another connection holds the store: the caller may try again.
    return vxk::fail(done.error().context("Transaction::execute"));
  }
  return {};
}

vxk::Result<std::int64_t> delete_all_rows(vxk::SQLiteDB& db, std::string_view table, std::string_view log_target) {
  auto begun = Transaction::begin(db.Connection);
  if (!begun) {
    log_failure(log_target, "トランザクションの開始に失敗しました。", begun.error());
    return vxk::fail(begun.error().context("トランザクションの開始に失敗しました。"));
  }
  const bool scores = table == "Scores";
  if (auto deleted = db.Connection.execute_batch(scores ? "DELETE FROM Scores" : "DELETE FROM Records"); !deleted) {
    log_failure(log_target, scores ? "Scores テーブルの削除に失敗しました。" : "Records テーブルの削除に失敗しました。",
                deleted.error());
    begun->rollback();
    return vxk::fail(deleted.error().context("テーブルの削除に失敗しました。"));
  }
  const std::int64_t n = changes(db.Connection);
  if (auto committed = begun->commit(); !committed) {
    log_failure(log_target, "コミットに失敗しました。", committed.error());
    return vxk::fail(committed.error().context("コミットに失敗しました。"));
  }
  return n;
}

}  // namespace zorvan_core::stored::db_common
