#pragma once
// The play record: after a play the result stage stores it as the chart's row of `Records` in the
// play-record store, inserted on the first play, its play values replaced only when the achievement rate
// improved and its ideal values only raised, and brings the score's in-memory best record up to date.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>
#include <zorvan_core/src/held_work/held_work.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::play_result::PlayResult;
using zorvan_core::song_and_score::SharedScore;
using zorvan_core::stored::config::ConfigBody;
using zorvan_core::stored::record_dbs::RecordDBRecord;

/// What the result screen shows of the save.
struct PlayRecordOutcome {
  /// This play's rate minus the stored record's (the whole rate for a first play; 0.0 when not recorded).
  double rate_difference = 0.0;
  /// A record was inserted or its play values replaced.
  bool best_updated = false;
};

/// Seams of the save: the clock (local wall-clock ticks) and a call made after the row is written and
/// before the commit (a test stops the process there).
struct PlayRecordHooks {
  std::function<std::int64_t()> now;
  std::function<void()> before_commit;
};

/// The record a play leaves: `stored` (when the chart has one) updated by this play, or a new record. Pure.
RecordDBRecord merge_play_record(const std::optional<RecordDBRecord>& stored, const ConfigBody& config,
                                 const PlayResult& result, std::int64_t score_key, const std::string& score_path,
                                 std::int64_t now);

/// How long the record's save waits for another program's lock before it reports the store busy (and the
/// play is kept for later: `zorvan_core::held_work`).
inline constexpr std::chrono::milliseconds kRecordBusyWait = zorvan_core::held_work::kStoreBusyWait;

/// Saves the play of `score` in one transaction. A play marked `skip_record` opens nothing and gives the
/// zero outcome. Every failure is rolled back and returned; the score's best record and its
/// `record_current` flag change only once the row is committed. A failed write is also logged
/// ("RecordDB への挿入に失敗しました。" / "RecordDB の更新に失敗しました。").
vxk::Result<PlayRecordOutcome> save_play_record(const ConfigBody& config, const PlayResult& result,
                                                const SharedScore& score, const PlayRecordHooks& hooks = {});

}  // namespace zorvan_stages::stage08_result
