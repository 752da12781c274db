#include "held_work/held_work.hpp"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/sqlite_db.hpp>

#include "held_work/replay.hpp"
#include "play_result.hpp"
#include "stored/pending_saves/pending_store.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/score_dbs/score_db.hpp"

namespace zorvan_core::held_work {

using Finished = std::function<void(const vxk::Result<void>&)>;

/// What one writer's run has kept.
struct HeldWork::State {
  /// The writer has the work that writes what is kept.
  bool replay_asked = false;
  /// ScoreDB resets held in the writer with their reset kept.
  std::size_t score_resets_kept = 0;
  /// Who waits to hear that their kept work is in RecordDB.
  std::vector<Finished> waiting;
};

namespace {

constexpr std::string_view kTarget = "zorvan_core::held_work";

using Clock = std::chrono::steady_clock;
using stored::SaveAttempt;
using stored::SaveWriter;
using SharedState = std::shared_ptr<vxk::MutexEx<HeldWork::State>>;

/// Runs `change` on the run's state under its lock (memory only). Once the writer is gone its work changes a
/// state of its own, not the run's.
template <class F>
auto with_state(const std::weak_ptr<SaveWriter>& writer, const SharedState& state, F change) {
  HeldWork::State ended;
  auto s = state->lock();
  if (writer.expired()) return change(ended);
  return change(*s);
}

/// One attempt of the work that writes everything kept into RecordDB.
SaveAttempt replay_attempt(const std::weak_ptr<SaveWriter>& weak, const SharedState& state) {
  // A writer the program let go of at its end writes nothing more: the next start writes what is kept, and
  // two replays at once could undo each other's order. Only looked at: the writer's thread never holds it.
  if (weak.expired()) return SaveAttempt::done();
  auto replayed = replay_pending_records();
  if (!replayed && replayed.error().code() == vxk::sqlite::kBusy)
    return SaveAttempt::busy(replayed.error().to_string());
  if (!replayed) {
    // RecordDB cannot take it for now (a full disk): it stays kept, and is tried again while the program runs.
    auto later = SaveAttempt::not_written(replayed.error());
    if (later.kind == SaveAttempt::Kind::Unwritable) {
      later.kept = true;
      return later;
    }
  }
  // Everything kept so far has been written, or could not be: each that kept its work hears how it went.
  auto waiting = with_state(weak, state, [](HeldWork::State& s) {
    s.replay_asked = false;
    return std::exchange(s.waiting, {});
  });
  const vxk::Result<void> outcome =
      replayed ? vxk::Result<void>{} : vxk::Result<void>(std::unexpected(replayed.error()));
  for (const auto& finished : waiting) {
    if (finished) finished(outcome);
  }
  if (!replayed) {
    vxk::log::error(kTarget, "保留中の保存を書き込めませんでした。{}", replayed.error());
    return SaveAttempt::failed(replayed.error().to_string());
  }
  return SaveAttempt::done();
}

/// Asks the writer for the work that writes what is kept, unless it has it.
void ask_replay(const std::weak_ptr<SaveWriter>& weak, const SharedState& state) {
  if (with_state(weak, state, [](HeldWork::State& s) { return std::exchange(s.replay_asked, true); })) return;
  const auto writer = weak.lock();
  if (!writer) return;
  // Named no store: the work on RecordDB asked after it keeps itself behind what waits rather than waiting
  // for it, and this writes everything kept in order. The writer runs one piece of work at a time.
  writer->run(stored::record_dbs::record_db_name(), {}, [weak, state] { return replay_attempt(weak, state); });
}

/// `work` has kept itself: it hears how it went once the replay has written it.
SaveAttempt kept_behind(const std::weak_ptr<SaveWriter>& weak, const SharedState& state, const RecordWork& work,
                        const std::string& reason) {
  if (work.held) work.held(reason);
  if (!weak.expired()) {
    with_state(weak, state, [&](HeldWork::State& s) { s.waiting.push_back(work.finished); });
    ask_replay(weak, state);
  }
  return SaveAttempt::done();
}

/// One attempt of a piece of work on RecordDB; `first_try` is when its first attempt began.
SaveAttempt record_work_attempt(const std::weak_ptr<SaveWriter>& weak, const SharedState& state, const RecordWork& work,
                                Clock::time_point first_try) {
  std::string reason = "保留中の保存のあとに書き込みます。";
  // Kept work waits: this comes after it, so it is kept behind it rather than written first.
  if (!stored::pending_saves::PendingStore::exists()) {
    auto written = work.write();
    const bool busy = !written && written.error().code() == vxk::sqlite::kBusy;
    // A store that cannot take it for now (a full disk, a read-only folder) keeps it as a busy one does.
    const bool may_pass =
        !written && !busy && SaveAttempt::not_written(written.error()).kind == SaveAttempt::Kind::Unwritable;
    if (!busy && !may_pass) {
      if (work.finished) work.finished(written);
      return written ? SaveAttempt::done() : SaveAttempt::failed(written.error());
    }
    reason = written.error().to_string();
    if (busy && Clock::now() - first_try < kStoreBusyWait) {
      if (work.held) work.held(reason);
      return SaveAttempt::busy(reason);
    }
    if (may_pass) {
      if (auto kept = work.keep(); !kept) {
        // Neither store takes it: held in memory, tried again, and shown as not written yet.
        if (work.held) work.held(reason);
        return SaveAttempt::not_written(written.error());
      }
      return kept_behind(weak, state, work, reason);
    }
  }
  if (auto kept = work.keep(); !kept) {
    // Not kept: it stays here, and what comes after it waits for it.
    if (work.held) work.held(reason);
    auto later = SaveAttempt::not_written(kept.error());
    return later.kind == SaveAttempt::Kind::Unwritable ? later : SaveAttempt::busy(reason);
  }
  return kept_behind(weak, state, work, reason);
}

}  // namespace

vxk::Result<void> keep_play(const RecordDBRecord& play, double play_rate) {
  return stored::pending_saves::keep_play(play, [&](const std::optional<RecordDBRecord>& kept) {
    return play_result::merge_records(kept, play, play_rate);
  });
}

HeldWork::HeldWork(std::shared_ptr<SaveWriter> writer)
    : writer_(std::move(writer)), state_(std::make_shared<vxk::MutexEx<State>>()) {}

void HeldWork::run_record_work(RecordWork work) {
  // The writer runs each attempt on a copy of the function: what lasts across attempts lives here.
  auto first_try = std::make_shared<std::optional<Clock::time_point>>();
  writer_->run(stored::record_dbs::record_db_name(), {stored::record_dbs::record_db_path()},
               [work = std::move(work), first_try, weak = std::weak_ptr<SaveWriter>(writer_), state = state_] {
                 if (!*first_try) *first_try = Clock::now();
                 return record_work_attempt(weak, state, work, **first_try);
               });
}

void HeldWork::run_score_db_reset(std::function<vxk::Result<void>()> reset, Finished finished,
                                  std::function<void(const std::string&)> held) {
  struct Tries {
    std::optional<Clock::time_point> first;
    bool kept = false;
  };
  auto tries = std::make_shared<Tries>();
  const std::string store = stored::score_dbs::score_db_path();
  writer_->run(std::filesystem::path(store).filename().string(), {store},
               [reset = std::move(reset), finished = std::move(finished), held = std::move(held), tries,
                weak = std::weak_ptr<SaveWriter>(writer_), state = state_] {
                 const bool ended = weak.expired();
                 // Kept, it is the next start's: a writer the program let go of does not reset the store
                 // that start may have filled again.
                 if (ended && tries->kept) return SaveAttempt::done();
                 if (!tries->first) tries->first = Clock::now();
                 auto done = reset();
                 if (done || done.error().code() != vxk::sqlite::kBusy) {
                   if (tries->kept) {
                     with_state(weak, state, [](State& s) { s.score_resets_kept -= s.score_resets_kept > 0 ? 1 : 0; });
                   }
                   // Done now: what was kept for the next start is done with it.
                   if (done) stored::pending_saves::forget_score_db_reset();
                   if (finished) finished(done);
                   return done ? SaveAttempt::done() : SaveAttempt::failed(done.error().to_string());
                 }
                 const std::string reason = done.error().to_string();
                 if (!tries->kept && !ended && Clock::now() - *tries->first >= kStoreBusyWait &&
                     stored::pending_saves::keep_score_db_reset()) {
                   tries->kept = true;
                   with_state(weak, state, [](State& s) { ++s.score_resets_kept; });
                 }
                 if (held) held(reason);
                 return SaveAttempt::busy(reason);
               });
}

std::size_t HeldWork::kept() const {
  return with_state(std::weak_ptr<SaveWriter>(writer_), state_,
                    [](State& s) { return (s.replay_asked ? 1 : 0) + s.score_resets_kept; });
}

}  // namespace zorvan_core::held_work
