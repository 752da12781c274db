#pragma once
// The chart filter for a loop that starts after bar 0: the bar before the loop start keeps its background
// sounds, bar lines and other chips but loses every note, so a jump back to it is one bar of run-up with
// nothing to miss.
#include <cstdint>

#include <zorvan_core/src/stored/config/config_body.hpp>
#include <zscformat/src/score/score.hpp>

namespace zorvan_stages::stage06_loading {

/// Whether `chip` stays in the chart when the loop starts at `loop_start_bar`: it goes only when it lies in
/// the bar before the loop start and is a note the player plays (its kind has an input lane).
bool keep_chip_for_loop_lead_in(const zorvan_core::stored::config::ConfigBody& config,
                                const zscformat::score::Chip& chip, std::int32_t loop_start_bar);

}  // namespace zorvan_stages::stage06_loading
