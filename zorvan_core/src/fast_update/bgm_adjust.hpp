#pragma once
// Storing a BGM adjustment: a change made during a play has the writer thread "BGMAdjust" write the score's
// chart-database row, so that the next play of the chart starts with the new offset. The play thread never
// waits for it: the row is copied under the score's lock and written after.
#include <optional>

#include <zorvan_core/src/song_and_score/song.hpp>

namespace zorvan_core::fast_update {

/// One write: replaces the score's row of the chart database with the score's record as it is now. An absent
/// score stops the program.
void store_bgm_adjust(std::optional<zorvan_core::song_and_score::WeakScore> score);

/// Has "BGMAdjust" write `score`'s row, not waiting for it. One writer runs at a time and writes each waiting
/// score once, reading its record when it writes, so the row always ends with the newest offset. It is handed
/// to `vxk::join_later`, which the shut-down waits for. A thread that cannot be started is logged and the
/// change stays in memory.
void start_bgm_adjust_thread(std::optional<zorvan_core::song_and_score::WeakScore> score);

}  // namespace zorvan_core::fast_update
