#include "stage08_result/play_record.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <zorvan_core/src/stored/db_common/open_store.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages::stage08_result {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage08_result::play_record";

using zorvan_core::判定種別;
using zorvan_core::stored::db_common::Transaction;
using zorvan_core::stored::record_dbs::RecordDB;

std::uint32_t count_of(const zorvan_core::play_result::JudgementCounts& counts, 判定種別 kind) {
  return counts.at(kind);
}

std::string text_of(const zorvan_core::play_result::SharedCountMap& map) {
  return map ? map->read()->to_text() : zorvan_core::count_map::CountMap::new_().to_text();
}

/// The play values of a record: time, counts, the play's count map and the auto-play flags.
void take_play_values(RecordDBRecord& r, const ConfigBody& config, const PlayResult& result, std::int64_t now) {
  r.Timestamp = now;
  r.TotalNotes = result.total_notes;
  r.Perfect = count_of(result.判定別ヒット数, 判定種別::Perfect);
  r.Great = count_of(result.判定別ヒット数, 判定種別::Great);
  r.Good = count_of(result.判定別ヒット数, 判定種別::Good);
  r.Ok = count_of(result.判定別ヒット数, 判定種別::Ok);
  r.Miss = count_of(result.判定別ヒット数, 判定種別::Miss);
  r.MaxCombo = result.max_combo;
  r.CountMap = text_of(result.current_count_map);
  r.AutoLeftCrash = config.AutoPlay_LeftCrash ? 1 : 0;
  r.AutoHiHat = config.AutoPlay_HiHat ? 1 : 0;
  r.AutoFoot = config.AutoPlay_LeftFoot ? 1 : 0;
  r.AutoSnare = config.AutoPlay_Snare ? 1 : 0;
  r.AutoBass = config.AutoPlay_Bass ? 1 : 0;
  r.AutoTom1 = config.AutoPlay_Tom1 ? 1 : 0;
  r.AutoTom2 = config.AutoPlay_Tom2 ? 1 : 0;
  r.AutoTom3 = config.AutoPlay_Tom3 ? 1 : 0;
  r.AutoRightCrash = config.AutoPlay_RightCrash ? 1 : 0;
}

}  // namespace

RecordDBRecord merge_records(const std::optional<RecordDBRecord>& stored, const RecordDBRecord& play,
                             double play_rate) {
  if (!stored) return play;
  RecordDBRecord r = *stored;
  if (play_rate - zorvan_core::play_result::achievement_rate(*stored) > 0.0) {
    r.Timestamp = play.Timestamp;
    r.TotalNotes = play.TotalNotes;
    r.Perfect = play.Perfect;
    r.Great = play.Great;
    r.Good = play.Good;
    r.Ok = play.Ok;
    r.Miss = play.Miss;
    r.MaxCombo = play.MaxCombo;
    r.CountMap = play.CountMap;
    r.AutoLeftCrash = play.AutoLeftCrash;
    r.AutoHiHat = play.AutoHiHat;
    r.AutoFoot = play.AutoFoot;
    r.AutoSnare = play.AutoSnare;
    r.AutoBass = play.AutoBass;
    r.AutoTom1 = play.AutoTom1;
    r.AutoTom2 = play.AutoTom2;
    r.AutoTom3 = play.AutoTom3;
    r.AutoRightCrash = play.AutoRightCrash;
  }
  r.IdealPerfect = std::max(r.IdealPerfect, play.IdealPerfect);
  r.IdealGreat = std::max(r.IdealGreat, play.IdealGreat);
  r.IdealMaxCombo = std::max(r.IdealMaxCombo, play.IdealMaxCombo);
  r.ScorePath = play.ScorePath;
  r.IdealCountMap = play.IdealCountMap;
  return r;
}

RecordDBRecord merge_play_record(const std::optional<RecordDBRecord>& stored, const ConfigBody& config,
                                 const PlayResult& result, std::int64_t score_key, const std::string& score_path,
                                 std::int64_t now) {
  RecordDBRecord play;
  play.Key = score_key;
  take_play_values(play, config, result, now);
  play.IdealPerfect = count_of(result.ideal_judgement_counts, 判定種別::Perfect);
  play.IdealGreat = count_of(result.ideal_judgement_counts, 判定種別::Great);
  play.IdealMaxCombo = result.ideal_max_combo;
  play.ScorePath = score_path;
  play.IdealCountMap = text_of(result.ideal_count_map);
  return merge_records(stored, play, result.achievement_rate);
}

std::string pending_records_path() { return vxk::MaskablePath::to_unmasked("$(AppData)\\PendingRecords.sqlite3"); }

namespace {

vxk::Result<vxk::SQLiteDB> open_pending() {
  zorvan_core::stored::db_common::StoreDescription store;
  store.log_target = kTarget;
  store.table = "Records";
  store.create_table = zorvan_core::stored::record_dbs::v013::create_table_sql();
  store.version = RecordDB::kCurrentVersion;
  store.first_open_failed = "PendingRecords のオープンに失敗しました。新規に生成します。";
  store.second_open_failed = "PendingRecords のオープンに失敗しました。";
  store.second_open_failed_with_error = true;
  return zorvan_core::stored::db_common::open_store(pending_records_path(), store);
}

bool pending_store_exists() {
  std::error_code ec;
  return std::filesystem::exists(pending_records_path(), ec);
}

/// Merges `play` into the chart's row of the store open on `connection`, in one transaction.
vxk::Result<RecordDBRecord> merge_into(vxk::sqlite::Connection& connection, const RecordDBRecord& play,
                                       double play_rate) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto stored = RecordDBRecord::read_by_key(transaction->connection(), play.Key);
  if (!stored) {
    transaction->rollback();
    return std::unexpected(stored.error());
  }
  const RecordDBRecord merged = merge_records(*stored, play, play_rate);
  if (auto written = merged.replace_into(*transaction); !written) {
    transaction->rollback();
    return std::unexpected(written.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return merged;
}

}  // namespace

namespace {
std::atomic<std::size_t> g_held_plays_kept{0};
}  // namespace

std::size_t held_plays_kept() { return g_held_plays_kept.load(); }

void held_play_written() { g_held_plays_kept.fetch_sub(1); }

vxk::Result<void> keep_pending_record(const RecordDBRecord& play, double play_rate) {
  auto pending = open_pending();
  if (!pending) return std::unexpected(pending.error());
  auto kept = merge_into(pending->Connection, play, play_rate);
  if (!kept) {
    vxk::log::error(kTarget, "保留中の演奏記録を保存できませんでした。{}", kept.error());
    return std::unexpected(kept.error());
  }
  vxk::log::info(kTarget, "書き込めなかった演奏記録を次回の起動時のために保存しました。[{}]",
                 vxk::FolderVariables::mask(pending_records_path()));
  g_held_plays_kept.fetch_add(1);
  return {};
}

vxk::Result<std::size_t> replay_pending_records() {
  if (!pending_store_exists()) return 0;
  std::size_t written = 0;
  {
    auto pending = open_pending();
    if (!pending) return std::unexpected(pending.error());
    std::vector<RecordDBRecord> plays;
    {
      auto query = pending->Connection.prepare("SELECT * FROM Records");
      if (!query) return std::unexpected(query.error());
      while (true) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto play = RecordDBRecord::from_row(*query);
        if (!play) return std::unexpected(play.error());
        plays.push_back(std::move(*play));
      }
    }
    for (const auto& play : plays) {
      auto store = RecordDB::open(kRecordBusyWait);
      if (!store) return std::unexpected(store.error());
      // A play written already (a kill before its removal below) merges into the same row again.
      if (auto merged = merge_into(store->connection(), play, zorvan_core::play_result::achievement_rate(play));
          !merged) {
        return std::unexpected(merged.error());
      }
      auto transaction = Transaction::begin(pending->Connection);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto deleted = RecordDB::delete_record(play.Key, *transaction); !deleted) {
        transaction->rollback();
        return std::unexpected(deleted.error());
      }
      if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
      ++written;
    }
  }
  std::error_code ec;
  std::filesystem::remove(pending_records_path(), ec);
  std::filesystem::remove(pending_records_path() + "-journal", ec);
  if (written > 0) vxk::log::info(kTarget, "保留中だった演奏記録を {} 件 RecordDB に書き込みました。", written);
  return written;
}

vxk::Result<PlayRecordOutcome> save_play_record(const ConfigBody& config, const PlayResult& result,
                                                const SharedScore& score, const PlayRecordHooks& hooks) {
  // A play that is not recorded shows no difference: the display must not take an earlier play's.
  if (result.skip_record) return PlayRecordOutcome{};

  auto store = RecordDB::open(kRecordBusyWait);
  if (!store) return std::unexpected(std::move(store.error()));
  auto transaction = Transaction::begin(store->connection());
  if (!transaction) return std::unexpected(transaction.error().context("記録の保存を始められませんでした。"));

  std::int64_t key = 0;
  std::string score_path;
  {
    const auto s = score->read();
    key = s->score.Key;
    score_path = s->score.ScorePath;
  }
  auto stored = RecordDBRecord::read_by_key(transaction->connection(), key);
  if (!stored) {
    transaction->rollback();
    return std::unexpected(stored.error().context("記録の読み出しに失敗しました。"));
  }

  const std::int64_t now = hooks.now ? hooks.now() : zorvan_core::utils::Utils::now_as_filetime();
  PlayRecordOutcome outcome;
  outcome.rate_difference = *stored ? result.achievement_rate - zorvan_core::play_result::achievement_rate(**stored)
                                    : result.achievement_rate;
  outcome.best_updated = !*stored || outcome.rate_difference > 0.0;
  const RecordDBRecord record = merge_play_record(*stored, config, result, key, score_path, now);

  if (auto written = record.replace_into(*transaction); !written) {
    // A row that was not written must not count as the new best, in the store or in memory.
    vxk::log::error(kTarget, "{}{}", *stored ? "RecordDB の更新に失敗しました。" : "RecordDB への挿入に失敗しました。",
                    written.error());
    transaction->rollback();
    return std::unexpected(std::move(written.error()));
  }
  if (hooks.before_commit) hooks.before_commit();
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error().context("記録の確定に失敗しました。"));
  }

  auto s = score->write();
  s->record = record;
  s->record_current = true;
  return outcome;
}

}  // namespace zorvan_stages::stage08_result
