/*
 * Walks the chips from a start index and keeps the nearest pedal chip still ahead, ending the walk
 * once distances grow. That early end relies on chips being sorted by ascending time.
 */
#include "stage07_play/play_stage/next_pedal_chip.hpp"

#include <cmath>

#include <vxk/src/core/panic.hpp>

namespace zorvan_stages::stage07_play::play_stage {

using zscformat::score::Chip;

std::optional<Chip> find_next_pedal_chip(std::span<const Chip> chips, std::int32_t first_index, double time,
                                         const zorvan_core::stored::config::ConfigBody& config,
                                         const zorvan_core::play_info::PlayInfo& play_info) {
  if (first_index < 0) return std::nullopt;
  const auto states = play_info.chip_play_states.read();
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = static_cast<std::size_t>(first_index); i < chips.size(); ++i) {
    const Chip& chip = chips[i];
    using enum zscformat::score::ChipKind;
    if (chip.kind != HiHat_HalfOpen && chip.kind != HiHat_Close && chip.kind != HiHat_Foot && chip.kind != LeftBass) {
      continue;
    }
    const auto* attribute = config.input_display_attribute_of(static_cast<std::uint32_t>(chip.kind));
    if (attribute == nullptr) vxk::panic("no entry found for key");
    if (attribute->shown == 0) continue;
    const auto state = states->find(chip.id);
    // Every shown pedal chip reached must have a state entry; a missing one stops the program.
    if (state == states->end()) vxk::panic("no entry found for key");
    if (state->second.judged) continue;
    // A chip exactly at the given time gives 0 and still counts.
    if (time - chip.time > 0.0) continue;
    const double distance = std::abs(chip.time - time);
    // At time 10.0 with chips at 10.5, 10.5 and 11.0, the second replaces the first and the third
    // ends the loop.
    if (!best || distance <= best_distance) {
      best = i;
      best_distance = distance;
    } else {
      break;
    }
  }
  if (!best) return std::nullopt;
  return chips[*best];
}

}  // namespace zorvan_stages::stage07_play::play_stage
