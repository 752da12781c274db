#pragma once
// Kept work written into its store: what waits in the pending store for RecordDB, and a kept reset of
// ScoreDB. The save writer replays once the lock lets go; the setup's workers replay what a quit left.
#include <cstddef>
#include <functional>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::held_work {

/// Applies what waits for RecordDB: the deletions and resets in their order, then the plays, each removed
/// once written, and the store once it is empty (a row of a kind this build does not know stays, never applied,
/// and the store with it). Applying again after a kill changes nothing. Busy
/// (`vxk::sqlite::kBusy`) while another program holds RecordDB: what is left stays for the next time. Gives
/// how many pieces of work were written (0 without a pending store).
vxk::Result<std::size_t> replay_pending_records();

/// Resets ScoreDB when a reset waits (`reset`: the reset itself), then forgets it. True when it was reset.
vxk::Result<bool> replay_score_db_reset(const std::function<vxk::Result<void>()>& reset);

}  // namespace zorvan_core::held_work
