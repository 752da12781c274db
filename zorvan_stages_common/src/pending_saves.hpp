#pragma once
// Work on the play-record and chart stores that another program's lock holds, kept for the next start: plays,
// a chart's record deletions and the resets of RecordDB and ScoreDB. What waits is written in the order it
// was asked for, by the save writer once the lock lets go, or else by the next start's setup; a quit need
// not wait for the lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zorvan_core/src/stored/save_writer.hpp>

namespace zorvan_stages_common::pending_saves {

using zorvan_core::stored::record_dbs::RecordDBRecord;

/// How long work on RecordDB or ScoreDB finds its store held by another program before it keeps itself.
inline constexpr std::chrono::milliseconds kStoreBusyWait{1000};

/// The record of `stored` (when there is one) that a play whose record alone is `play`, at achievement rate
/// `play_rate`, leaves: the play values taken only when the rate improved, the ideal values only raised.
/// Merging the same play again changes nothing, so a play written twice is written once. Pure.
RecordDBRecord merge_records(const std::optional<RecordDBRecord>& stored, const RecordDBRecord& play, double play_rate);

/// "$(AppData)\PendingRecords.sqlite3": a `Records` table of RecordDB's form (one merged play per chart) and
/// `Held`, the chart deletions and RecordDB resets in the order they were kept. A deletion kept removes the
/// kept plays of its chart, a reset every kept play and deletion: what is left of them came after.
std::string pending_records_path();
/// "$(AppData)\PendingScoreDBReset": present while a reset of ScoreDB waits.
std::string pending_score_db_reset_path();

/// Each keeps its work after what waits already, in one transaction (the marker file: atomically).
vxk::Result<void> keep_play(const RecordDBRecord& play, double play_rate);
vxk::Result<void> keep_chart_deletion(std::int64_t score_key);
vxk::Result<void> keep_record_db_reset();
vxk::Result<void> keep_score_db_reset();

/// Applies what waits for RecordDB: the deletions and resets in their order, then the plays, each removed
/// once written, and the store once it is empty. Applying again after a kill changes nothing. Busy
/// (`vxk::sqlite::kBusy`) while another program holds RecordDB: what is left stays for the next time. Gives
/// how many pieces of work were written (0 without a pending store).
vxk::Result<std::size_t> replay_pending_records();
/// Resets ScoreDB when a reset waits (`reset`: the reset itself), then forgets it. True when it was reset.
vxk::Result<bool> replay_score_db_reset(const std::function<vxk::Result<void>()>& reset);

/// Work on RecordDB through the save writer.
struct RecordWork {
  /// Writes it into RecordDB; busy while another program holds the store.
  std::function<vxk::Result<void>()> write;
  /// Keeps it in the pending store.
  std::function<vxk::Result<void>()> keep;
  /// Told once it is written (by itself or, kept, by the replay that wrote it) or failed; may be empty.
  std::function<void(const vxk::Result<void>&)> finished;
  /// Told while the store is held, with what it answered; may be empty.
  std::function<void(const std::string&)> held;
};

/// Hands `work` to the writer under `name`, after the work on RecordDB asked before it. Held for
/// `kStoreBusyWait`, or asked while kept work still waits, it keeps itself after that work and leaves the
/// queue; one piece of work of the writer then writes everything kept, in order, once the lock lets go.
/// Work that could not keep itself stays held (and what comes after it waits).
void run_record_work(const std::shared_ptr<zorvan_core::stored::SaveWriter>& writer, std::string name, RecordWork work);

/// Hands the reset of ScoreDB (`reset`) to the writer; held for `kStoreBusyWait` it keeps itself for the next
/// start and is still tried again while the program runs.
void run_score_db_reset(const std::shared_ptr<zorvan_core::stored::SaveWriter>& writer,
                        std::function<vxk::Result<void>()> reset,
                        std::function<void(const vxk::Result<void>&)> finished,
                        std::function<void(const std::string&)> held);

/// How many pieces of `writer`'s held work have their work kept for the next start: a quit may leave them.
std::size_t held_work_kept(const std::shared_ptr<zorvan_core::stored::SaveWriter>& writer);

}  // namespace zorvan_stages_common::pending_saves
