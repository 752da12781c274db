#pragma once
// The walk over the chips on screen that the chip and bar-line displays share: the current chart's chips
// from the first-visible index until one lies wholly above the screen, each with its scroll offset and its
// play state (chips without one are passed over).
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage07_play {

using zorvan_core::play_info::ChipPlayState;
using zorvan_core::play_info::ChipScrollInfo;
using zscformat::score::Chip;

/// Calls `visit` for each chip on screen at `now`, under a read lock of the play information (its inner
/// parts are locked by the walk itself). Nothing without play information or a chart.
template <class Visit>
void walk_visible_chips(const zorvan_core::app_context::AppContext& context, double now,
                        const zorvan_core::stored::config::ConfigBody& config, Visit&& visit) {
  if (!context.play_info) return;
  const auto guard = context.play_info->read();
  // The parts of the play information carry their own locks; the outer read lock only keeps the record in place.
  auto& play_info = const_cast<zorvan_core::play_info::PlayInfo&>(*guard);
  play_info.for_each_visible_chip(now, config, [&](const Chip& chip, ChipPlayState& state, const ChipScrollInfo& info) {
    visit(chip, state, info);
  });
}

/// How far below the hit line a chip has shrunk: 0 down to 20 pixels below it, 1 from 90 pixels below.
inline float chip_shrink(double offset) {
  return offset <= 20.0 ? 0.0f : std::min(static_cast<float>((offset - 20.0) / 70.0), 1.0f);
}

/// The input-display attribute of a chip kind in the configuration's play mode; a kind without one is a
/// broken attribute map and stops the program.
const zorvan_core::stored::config::InputDisplayAttribute& display_attribute_of(
    const zorvan_core::stored::config::ConfigBody& config, std::int32_t chip_kind);

}  // namespace zorvan_stages::stage07_play
