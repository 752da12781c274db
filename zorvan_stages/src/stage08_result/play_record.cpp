/*
 * Turns a finished play into the chart's stored record and refreshes the score's in-memory copy.
 * `save_play_record` opens the store, copies the key and path out of the score, and hands
 * `merge_row` a callback that works out the displayed outcome and calls `merge_play_record` for
 * the row to write. The score is locked for writing only after `merge_row` succeeds, so a failure
 * on the way leaves it as it was.
 */
#include "stage08_result/play_record.hpp"

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/stored/record_dbs/merge_row.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages::stage08_result {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage08_result::play_record";

using zorvan_core::判定種別;
using zorvan_core::stored::record_dbs::RecordDB;

std::uint32_t count_of(const zorvan_core::play_result::JudgementCounts& counts, 判定種別 kind) {
  return counts.at(kind);
}

// A null map gives the text of a newly made `CountMap` instead of being dereferenced.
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

RecordDBRecord merge_play_record(const std::optional<RecordDBRecord>& stored, const ConfigBody& config,
                                 const PlayResult& result, std::int64_t score_key, const std::string& score_path,
                                 std::int64_t now) {
  RecordDBRecord play;
  play.Key = score_key;
  // Play values and ideal values are both filled in unconditionally; which of them replace stored
  // ones is decided by `merge_records` at the end.
  take_play_values(play, config, result, now);
  play.IdealPerfect = count_of(result.ideal_judgement_counts, 判定種別::Perfect);
  play.IdealGreat = count_of(result.ideal_judgement_counts, 判定種別::Great);
  play.IdealMaxCombo = result.ideal_max_combo;
  play.ScorePath = score_path;
  play.IdealCountMap = text_of(result.ideal_count_map);
  return zorvan_core::play_result::merge_records(stored, play, result.achievement_rate);
}

vxk::Result<PlayRecordOutcome> save_play_record(const ConfigBody& config, const PlayResult& result,
                                                const SharedScore& score, const PlayRecordHooks& hooks) {
  // A play that is not recorded shows no difference: the display must not take an earlier play's.
  if (result.skip_record) return PlayRecordOutcome{};

  auto store = RecordDB::open(kRecordBusyWait);
  if (!store) return std::unexpected(std::move(store.error()));
  std::int64_t key = 0;
  std::string score_path;
  {
    // The read lock ends with this block, so it is not held during the store work or when the same
    // score is locked for writing below.
    const auto s = score->read();
    key = s->score.Key;
    score_path = s->score.ScorePath;
  }
  const std::int64_t now = hooks.now ? hooks.now() : zorvan_core::utils::Utils::now_as_filetime();
  PlayRecordOutcome outcome;
  bool had_record = false;
  // Sets `had_record` and `outcome` by reference from the row it is given, so the log message can
  // tell an update from an insert.
  const auto merge = [&](const std::optional<RecordDBRecord>& stored) {
    had_record = stored.has_value();
    // A stored rate of 80.0 and a play of 85.5 give 5.5 and a new best; an equal rate gives 0.0
    // and no new best. A first play counts as best even at rate 0.0.
    outcome.rate_difference = stored ? result.achievement_rate - zorvan_core::play_result::achievement_rate(*stored)
                                     : result.achievement_rate;
    outcome.best_updated = !stored || outcome.rate_difference > 0.0;
    return merge_play_record(stored, config, result, key, score_path, now);
  };
  // A row that was not written must not count as the new best, in the store or in memory.
  const auto write_failed = [&](const vxk::Error& error) {
    vxk::log::error(kTarget, "{}{}",
                    had_record ? "RecordDB の更新に失敗しました。" : "RecordDB への挿入に失敗しました。", error);
  };
  auto record = zorvan_core::stored::record_dbs::merge_row(
      store->connection(), key, merge, {.write_failed = write_failed, .before_commit = hooks.before_commit});
  if (!record) return std::unexpected(std::move(record.error()));

  // Record and flag change under one write lock, so a reader cannot see the new record with the
  // old flag.
  auto s = score->write();
  s->record = std::move(*record);
  s->record_current = true;
  return outcome;
}

}  // namespace zorvan_stages::stage08_result
