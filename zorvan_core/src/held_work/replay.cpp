#include "held_work/replay.hpp"

#include <vector>

#include <vxk/src/core/log.hpp>

#include "held_work/held_work.hpp"
#include "play_result.hpp"
#include "stored/db_common/open_store.hpp"
#include "stored/pending_saves/pending_store.hpp"
#include "stored/record_dbs/merge_row.hpp"
#include "stored/record_dbs/record_db.hpp"

namespace zorvan_core::held_work {
namespace {

constexpr std::string_view kTarget = "zorvan_core::held_work::replay";

using stored::pending_saves::HeldKind;
using stored::pending_saves::HeldRow;
using stored::pending_saves::PendingStore;
using stored::record_dbs::RecordDB;

/// A kept deletion or reset, applied to RecordDB. Applied twice, it leaves what it left once: nothing kept
/// after it is applied before it is gone from the pending store.
vxk::Result<void> apply_to_record_db(const HeldRow& held) {
  if (held.kind == HeldKind::ChartDeletion) {
    auto deleted = RecordDB::delete_chart(held.key, kStoreBusyWait);
    if (!deleted) return std::unexpected(deleted.error().error);
    return {};
  }
  auto store = RecordDB::open(kStoreBusyWait);
  if (!store) return std::unexpected(store.error());
  auto deleted = stored::db_common::delete_all_rows(store->db(), "Records", kTarget);
  if (!deleted) return std::unexpected(deleted.error());
  vxk::log::info(kTarget, "保留中だった成績データベースの初期化を行いました。（{}件）", *deleted);
  return {};
}

/// A kept play, merged into its chart's row of RecordDB as the save would have merged it. A play written
/// already (a kill before its removal from the pending store) merges into the same row again.
vxk::Result<void> write_to_record_db(const RecordDBRecord& play) {
  auto store = RecordDB::open(kStoreBusyWait);
  if (!store) return std::unexpected(store.error());
  const double rate = play_result::achievement_rate(play);
  auto merged = stored::record_dbs::merge_row(store->connection(), play.Key, [&](const auto& stored) {
    return play_result::merge_records(stored, play, rate);
  });
  if (!merged) return std::unexpected(merged.error());
  return {};
}

/// Writes each of `rows` with `write`, then forgets it with `forget`, in their order; `written` counts them.
template <class Row, class Write, class Forget>
vxk::Result<void> write_each(const std::vector<Row>& rows, Write write, Forget forget, std::size_t& written) {
  for (const Row& row : rows) {
    if (auto done = write(row); !done) return done;
    if (auto forgotten = forget(row); !forgotten) return forgotten;
    ++written;
  }
  return {};
}

/// Applies and forgets each kept deletion and reset, then each kept play; gives how many were written.
vxk::Result<std::size_t> replay_store(PendingStore& pending) {
  std::size_t written = 0;
  auto held = pending.held();
  if (!held) return std::unexpected(held.error());
  // The deletions and resets first: every kept play of their chart came after them.
  auto applied = write_each(
      *held, apply_to_record_db, [&](const HeldRow& row) { return pending.forget_held(row.seq); }, written);
  if (!applied) return std::unexpected(applied.error());
  auto plays = pending.plays();
  if (!plays) return std::unexpected(plays.error());
  auto merged = write_each(
      *plays, write_to_record_db, [&](const RecordDBRecord& play) { return pending.forget_play(play.Key); }, written);
  if (!merged) return std::unexpected(merged.error());
  return written;
}

}  // namespace

vxk::Result<std::size_t> replay_pending_records() {
  if (!PendingStore::exists()) return 0;
  vxk::Result<std::size_t> written = 0;
  vxk::Result<bool> emptied = false;
  {
    auto pending = PendingStore::open();
    if (!pending) return std::unexpected(pending.error());
    written = replay_store(*pending);
    if (!written) return written;
    // Rows of a kind this build does not know stay, and the store with them.
    emptied = pending->holds_nothing();
    if (!emptied) return std::unexpected(emptied.error());
  }
  // Every row is gone and the connection closed: nothing of the store is left to keep.
  if (*emptied) PendingStore::remove_file();
  if (*written > 0) vxk::log::info(kTarget, "保留中だった保存を {} 件 RecordDB に書き込みました。", *written);
  return written;
}

vxk::Result<bool> replay_score_db_reset(const std::function<vxk::Result<void>()>& reset) {
  if (!stored::pending_saves::score_db_reset_waits()) return false;
  if (auto done = reset(); !done) return std::unexpected(done.error());
  stored::pending_saves::forget_score_db_reset();
  vxk::log::info(kTarget, "保留中だった曲DBの初期化を行いました。");
  return true;
}

}  // namespace zorvan_core::held_work
