/*
 * Keeps a chart's length in a digits child and fits a panel behind it. The length comes from
 * activate or set_song; update then copies position, margin and scale to the digits and measures
 * them, so changes to those public fields show from the next update.
 */
#include "song_duration_entity.hpp"

#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages_common {

SongDurationEntity::SongDurationEntity()
    : color_panel_(zorvan_core::entity_system::make_entity<ColorPanelEntity>()),
      play_time_entity_(zorvan_core::entity_system::make_entity<PlayTimeEntity>()) {
  base_.add_child(EntityChild::new_(color_panel_, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(play_time_entity_, 0.0, 20.0, true));
}

vxk::Result<void> SongDurationEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto play_info = context.play_info->read();
  // Without a chosen score the children and play_time keep what they had, such as a length from an
  // earlier set_song.
  if (!play_info->current_score) return {};
  const auto score = vxk::upgrade_weak_or_panic(*play_info->current_score);
  const auto chart = score->read();
  const auto length = vxk::Duration::from_secs(chart->score.Duration);
  auto digits = play_time_entity_->lock_typed();
  digits->anchor_x = position.x + text_margin.x;
  digits->anchor_y = position.y + text_margin.y;
  digits->alignment = PlayTimeAlignment::Left;
  digits->scale = scale;
  digits->play_time = length;
  play_time = length;
  return {};
}

void SongDurationEntity::set_song(const zorvan_core::song_trees::SharedNode& node, std::uint32_t level) {
  check();
  auto digits = play_time_entity_->lock_typed();
  digits->set_song(node, level);
  // Copied back from the digits, which take the length from the node, so both hold the same value.
  play_time = digits->play_time;
}

// The margin counts twice on each axis, once per side: position (100, 50), margin (20, 4) and a
// 200 by 40 text give right 340 and bottom 98.
ColorPanelItem SongDurationEntity::panel_for(PointF position, PointF margin, SizeF text) {
  return {position.x,
          position.y,
          position.x + 2.0f * margin.x + text.width,
          position.y + 2.0f * margin.y + text.height,
          0.5f,
          ColorType::Black};
}

vxk::Result<void> SongDurationEntity::update(AppContext&, RenderTargetWeak) {
  check();
  SizeF text;
  {
    auto digits = play_time_entity_->lock_typed();
    digits->anchor_x = position.x + text_margin.x;
    digits->anchor_y = position.y + text_margin.y;
    digits->scale = scale;
    text = digits->text_size();
  }
  color_panel_->lock_typed()->panels = {panel_for(position, text_margin, text)};
  return {};
}

}  // namespace zorvan_stages_common
