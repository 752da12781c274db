/*
 * Keeps a practice loop's bars in order, derives a chart's rank from its best record and releases
 * its images.
 */
#include "song_and_score/score.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/play_result.hpp>

namespace zorvan_core::song_and_score {

namespace {

void log_loop_section(const LoopSection& loop) {
  vxk::log::info("zorvan_core::song_and_score::score", "ループ区間が設定されました。開始小節:{}, 終了小節:{}",
                 loop.start, loop.end);
}

}  // namespace

void LoopSection::set_start_part(std::int32_t bar) {
  start = bar;
  // Setting the start to 8 on an unset loop gives 8 to 8; an end of 12 then gives 8 to 12, and a
  // new start of 15 gives 15 to 15.
  if (end == kUnset || end < bar) end = bar;
  log_loop_section(*this);
}

void LoopSection::set_end_part(std::int32_t bar) {
  end = bar;
  start = start == kUnset ? bar : std::min(start, bar);
  log_loop_section(*this);
}

std::uint8_t Score::rank() const {
  if (disposed) vxk::panic_disposed();
  // The value 7 lies outside the 0 to 6 of rank_of. Without the note test, a record with no notes
  // would rate 100 and rank as best.
  if (!record || !play_result::has_judged_notes(*record)) return 7;
  return play_result::rank_of(play_result::achievement_rate(*record));
}

void Score::dispose() {
  if (disposed) vxk::panic_disposed();
  preview_texture.reset();
  title_texture.reset();
  sub_title_texture.reset();
  disposed = true;
}

}  // namespace zorvan_core::song_and_score
