/*
 * Opens the play-record database, moves its schema up to the current version, and deletes records
 * by chart or all at once. Callers of open() get a RecordDB owning its connection, while the
 * static operations open a store of their own for the call. delete_record is the exception: it
 * works in a transaction the caller began and must commit.
 */
#include "stored/record_dbs/record_db.hpp"

#include <filesystem>
#include <system_error>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>

#include "stored/db_common/open_store.hpp"
#include "stored/db_common/row.hpp"
#include "stored/db_common/store_file.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"

namespace zorvan_core::stored::record_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::record_db";
}

std::string record_db_path() { return vxk::MaskablePath::to_unmasked(RecordDB::kPath); }

std::string record_db_name() { return std::filesystem::path(record_db_path()).filename().string(); }

vxk::Result<RecordDB> RecordDB::open() { return open(std::chrono::milliseconds{0}); }

vxk::Result<RecordDB> RecordDB::open(std::chrono::milliseconds busy_wait) {
  db_common::StoreDescription store;
  store.busy_wait = busy_wait;
  store.log_target = kTarget;
  store.table = "Records";
  store.create_table = v013::create_table_sql();
  store.version = kCurrentVersion;
  store.first_open_failed = "RecordDB のオープンに失敗しました。新規に生成します。";
  store.second_open_failed = "RecordDB のオープンに失敗しました。";
  auto db = db_common::open_store(record_db_path(), store);
  if (!db) return std::unexpected(db.error());
  return RecordDB(std::move(*db));
}

void RecordDB::update_schema(std::atomic<std::uint32_t>& counter) {
  // Held in an optional so that the connection can be closed by hand before the file is moved
  // aside.
  std::optional<RecordDB> store;
  if (auto opened = open(); opened) {
    store.emplace(std::move(*opened));
  } else {
    return;
  }
  auto version = store->db().get_user_version();
  if (!version) {
    db_common::log_failure(kTarget, "データベースのバージョンの取得に失敗しました。", version.error());
    return;
  }
  vxk::log::debug(kTarget, "RecordDB のバージョンは v{:03} です。", *version);

  auto v = static_cast<std::uint32_t>(*version);
  // Each step reports the version it reached, and that picks the next one: a file at 10 goes
  // through 11 and 12 to 13, where the default case returns. Versions below 10 or above 13 have no
  // step and are left as they are.
  while (true) {
    vxk::Result<std::int32_t> reached;
    std::string_view next;
    switch (v) {
      case 10:
        reached = upgrade_to_v011(counter);
        next = "v011";
        break;
      case 11:
        reached = upgrade_to_v012(counter);
        next = "v012";
        break;
      case 12:
        reached = upgrade_to_v013(counter);
        next = "v013";
        break;
      default: return;
    }
    if (!reached) {
      vxk::log::error(kTarget, "{} へのアップデートに失敗しました。", next);
      // The step has rolled back, so the file still holds every record: keep it as a backup instead of
      // deleting it, and let the next open create a new store. Our own connection is closed first.
      store.reset();
      (void)db_common::move_aside(record_db_path(), kTarget);
      return;
    }
    vxk::log::debug(kTarget, "RecordDB を {} にアップデートしました。", next);
    v = static_cast<std::uint32_t>(*reached);
  }
}

// Neither commits nor rolls back, so a caller can join the deletion with other changes in one
// transaction.
vxk::Result<void> RecordDB::delete_record(std::int64_t key, db_common::Transaction& transaction) {
  return db_common::delete_by_key(transaction.connection(), "DELETE FROM Records WHERE Key = ?1", key, kTarget);
}

std::expected<void, ChartDeletionFailure> RecordDB::delete_chart(std::int64_t key,
                                                                 std::chrono::milliseconds busy_wait) {
  using Step = ChartDeletionFailure::Step;
  // Pairs the error with the step it came from, so the caller can tell a store that would not open
  // from a deletion that failed later.
  const auto failed = [](Step step, vxk::Error error) {
    return std::unexpected(ChartDeletionFailure{step, std::move(error)});
  };
  // Only this open uses the caller's waiting time; the open() without arguments passes 0
  // milliseconds.
  auto store = open(busy_wait);
  if (!store) return failed(Step::Open, store.error());
  auto transaction = db_common::Transaction::begin(store->connection());
  if (!transaction) return failed(Step::Begin, transaction.error());
  if (auto deleted = delete_record(key, *transaction); !deleted) {
    // Rolled back before the failure is returned, so the chart's record stays as it was.
    transaction->rollback();
    return failed(Step::Delete, deleted.error());
  }
  if (auto committed = transaction->commit(); !committed) return failed(Step::Commit, committed.error());
  return {};
}

vxk::Result<void> RecordDB::delete_all_records() {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  // Empties the table but keeps the file and its schema, unlike delete_file. The result is the
  // number of rows removed, used for the log.
  auto n = db_common::delete_all_rows(store->db(), "Records", kTarget);
  if (!n) return std::unexpected(n.error());
  vxk::log::info(kTarget, "成績データベースの全レコード（{}件）を削除しました。", *n);
  return {};
}

void RecordDB::delete_file() {
  std::error_code ec;
  // A missing file is no error to remove, and other failures end in `ec` without being reported.
  std::filesystem::remove(record_db_path(), ec);
}

}  // namespace zorvan_core::stored::record_dbs
