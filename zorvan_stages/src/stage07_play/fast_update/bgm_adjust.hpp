#pragma once
// Storing a BGM adjustment: each change made during a play starts a short-lived thread "BGMAdjust" that
// writes the score's chart-database row, so that the next play of the chart starts with the new offset.
// The play thread never waits for it: the row is copied under the score's lock and written after.
#include <optional>

#include <vxk/core/numeric.hpp>
#include <zorvan_core/song_and_score/song.hpp>

namespace zorvan_stages::stage07_play::fast_update {

/// The thread body: replaces the score's row of the chart database with the score's record as it is when
/// this write's turn comes. Writes run one at a time, each reading the record anew, so the row always ends
/// with the newest offset. An absent score stops the program.
void store_bgm_adjust(std::optional<zorvan_core::song_and_score::WeakScore> score);

/// Starts "BGMAdjust" for `score`, not waiting for it; a thread that cannot be started is logged and dropped.
void start_bgm_adjust_thread(std::optional<zorvan_core::song_and_score::WeakScore> score);

/// Waits at most `limit` for every running "BGMAdjust" thread to end; true when none runs any more.
bool drain_bgm_adjust_threads(vxk::Duration limit);

}  // namespace zorvan_stages::stage07_play::fast_update
