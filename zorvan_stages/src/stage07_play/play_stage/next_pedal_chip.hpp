#pragma once
// The next left-foot chip for the foot indicator, found on the frame thread from the first-visible index.
#include <cstdint>
#include <optional>
#include <span>

#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage07_play::play_stage {

/// Among the hi-hat and left-bass chips (kinds 7, 8, 9 and 38) that are shown on a lane, not yet judged and
/// not past the hit line at `time`, the one nearest to `time` (on equal distance the later one); none when
/// `first_index` is negative. The caller holds the chart; the chip-state map is read here.
std::optional<zscformat::score::Chip> find_next_pedal_chip(std::span<const zscformat::score::Chip> chips,
                                                           std::int32_t first_index, double time,
                                                           const zorvan_core::stored::config::ConfigBody& config,
                                                           const zorvan_core::play_info::PlayInfo& play_info);

}  // namespace zorvan_stages::stage07_play::play_stage
