#pragma once
// Work on RecordDB and ScoreDB that another program's lock holds, handed to the save writer: it keeps itself
// in the pending store (`stored::pending_saves`) for the next start, so that a quit need not wait for the
// lock, and what is kept is written in the order it was asked for once the lock lets go (`replay`).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zorvan_core/src/stored/save_writer.hpp>

namespace zorvan_core::held_work {

using stored::record_dbs::RecordDBRecord;

/// How long work on RecordDB or ScoreDB finds its store held by another program before it keeps itself.
inline constexpr std::chrono::milliseconds kStoreBusyWait{1000};

/// Keeps a play whose record alone is `play`, at achievement rate `play_rate`, after what waits: merged with
/// the kept play of its chart as a save into RecordDB would merge it.
vxk::Result<void> keep_play(const RecordDBRecord& play, double play_rate);

/// Work on RecordDB through the save writer.
struct RecordWork {
  /// Writes it into RecordDB; busy while another program holds the store.
  std::function<vxk::Result<void>()> write;
  /// Keeps it in the pending store.
  std::function<vxk::Result<void>()> keep;
  /// Called once it is written (by itself or, kept, by the replay that wrote it) or has failed; may be empty.
  std::function<void(const vxk::Result<void>&)> finished;
  /// Called while the store is held, with what it answered; may be empty.
  std::function<void(const std::string&)> held;
};

/// The held work of one save writer's run: a program started again in the same process has a writer, and
/// so held work, of its own.
class HeldWork {
 public:
  /// The work runs on `writer`. Its attempts hold it weakly: once the program has let go of the writer (and
  /// of this), they write nothing more and leave what is kept to the next start.
  explicit HeldWork(std::shared_ptr<stored::SaveWriter> writer);

  /// Hands `work` to the writer under RecordDB's file name, after the work on RecordDB asked before it. Held for
  /// `kStoreBusyWait`, or asked while kept work still waits, it keeps itself after that work and leaves the
  /// queue; one piece of work of the writer then writes everything kept, in order, once the lock lets go.
  /// Work that could not keep itself stays held (and what comes after it waits).
  void run_record_work(RecordWork work);

  /// Hands the reset of ScoreDB (`reset`) to the writer; held for `kStoreBusyWait` it keeps itself for the
  /// next start and is still tried again while the program runs.
  void run_score_db_reset(std::function<vxk::Result<void>()> reset,
                          std::function<void(const vxk::Result<void>&)> finished,
                          std::function<void(const std::string&)> held);

  /// How many pieces of the writer's held work have their work kept for the next start: a quit may leave them.
  std::size_t kept() const;

  struct State;

 private:
  std::shared_ptr<stored::SaveWriter> writer_;
  std::shared_ptr<vxk::MutexEx<State>> state_;
};

}  // namespace zorvan_core::held_work
