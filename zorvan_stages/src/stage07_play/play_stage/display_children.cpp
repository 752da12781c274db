#include "stage07_play/play_stage/display_children.hpp"

#include <algorithm>
#include <cmath>

namespace zorvan_stages::stage07_play::play_stage {

namespace {

using zorvan_core::entity_system::make_entity;

}  // namespace

DisplayChildren::DisplayChildren(
    std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
    zorvan_stages_common::SharedSystemInfoState system_info_state)
    : system_info(make_entity<zorvan_stages_common::SystemInfoEntity>()),
      eye_catch(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system))),
      loading_spinner(make_entity<zorvan_stages_common::LoadingSpinnerEntity>()),
      fast_forward(make_entity<FastForwardEntity>()),
      stage_num_panel(make_entity<StageNumPanel>()),
      judge(make_entity<JudgeEntity>()),
      chip_flash(make_entity<ChipFlashEntity>()),
      foot_indicator(make_entity<FootIndicatorEntity>()),
      drumskit_and_hitbar(make_entity<DrumskitAndHitbarEntity>()),
      drumskit_and_hitbar_gamers(make_entity<DrumskitAndHitbarGamersEntity>()),
      combo(make_entity<ComboEntity>()),
      score_title_panel(make_entity<ScoreTitlePanelEntity>()),
      fill_in_bar(make_entity<FillInBarEntity>()),
      player_info(make_entity<PlayerInfoEntity>()),
      phase_panel(make_entity<PhasePanelEntity>()),
      clear_meter_panel(make_entity<ClearMeterPanelEntity>()),
      excite_gauge(make_entity<ExciteGaugeEntity>()),
      scroll_speed(make_entity<ScrollSpeedEntity>()),
      play_duration(make_entity<PlayDurationEntity>()),
      movie_window(make_entity<MovieWindowEntity>()),
      achievement(make_entity<AchievementEntity>()),
      judge_parameters(make_entity<JudgeParametersEntity>()),
      fast_slow_graph(make_entity<FastSlowGraphEntity>()),
      stage_frame_top(make_entity<StageFrameTopEntity>()),
      loop_section(make_entity<LoopSectionEntity>()),
      drum_chip(make_entity<DrumChipEntity>()),
      drum_chip_gamers(make_entity<DrumChipGamersEntity>()),
      lane_flash(make_entity<LaneFlashEntity>()),
      lane_flash_gamers(make_entity<LaneFlashGamersEntity>()),
      part_beat_line(make_entity<PartBeatLineEntity>()),
      lane_frame(make_entity<LaneFrameEntity>()),
      lane_frame_gamers(make_entity<LaneFrameGamersEntity>()),
      stage_frame_bottom(make_entity<StageFrameBottomEntity>()),
      background_movie(make_entity<BackgroundMovieEntity>()),
      score_specific_wallpaper(make_entity<ScoreSpecificWallpaperEntity>()),
      clear(make_entity<zorvan_stages_common::ClearEntity>()) {
  system_info->lock_typed()->state = std::move(system_info_state);
}

std::array<EntityRef, 36> DisplayChildren::all() const {
  return {system_info,       eye_catch,          loading_spinner,     fast_forward,
          stage_num_panel,   judge,              chip_flash,          foot_indicator,
          drumskit_and_hitbar, combo,            phase_panel,         clear_meter_panel,
          score_title_panel, fill_in_bar,        player_info,         excite_gauge,
          scroll_speed,      play_duration,      movie_window,        achievement,
          judge_parameters,  fast_slow_graph,    stage_frame_top,     loop_section,
          drum_chip,         drum_chip_gamers,   drumskit_and_hitbar_gamers, lane_flash,
          lane_flash_gamers, part_beat_line,     lane_frame,          lane_frame_gamers,
          stage_frame_bottom, background_movie,  score_specific_wallpaper, clear};
}

void DisplayChildren::register_in(EntityBase& base) const {
  const auto children = all();
  for (std::size_t i = 0; i < children.size(); ++i) {
    base.add_child(zorvan_core::entity_system::EntityChild::new_(children[i], 0.0, kChildDrawOrders[i], true));
  }
}

void DisplayChildren::write_activation_values(const ActivationValues&) const {
  // JOIN (play-screen display): lane frames (shown, pattern, opacity), beat lines, chip size by volume, drum
  // kits (target line and frame flags, hi-hat openness), achievement, play duration (score duration, layout),
  // clear meter, phase panel, fill-in bar, player information, combo placement, judgement fast/slow, judge
  // parameters and fast/slow graph positions are written here once those entities exist.
}

vxk::Result<void> DisplayChildren::reset_for_play(AppContext&) const {
  // JOIN (play-screen display): scroll speed, combo, score title panel, judge, lane flashes, loop section,
  // phase panel, chip flash, wallpaper, excite gauge and stage-number panel reset here, in this order.
  return {};
}

vxk::Result<void> DisplayChildren::reset_combo(AppContext&) const { return {}; }

void DisplayChildren::set_count_maps(const zorvan_core::play_result::SharedCountMap&,
                                     const zorvan_core::play_result::SharedCountMap&,
                                     const zorvan_core::play_result::SharedCountMap&) const {}

void DisplayChildren::set_hihat_openness(std::uint8_t) const {}

void DisplayChildren::set_loop_section(const zorvan_core::play_info::PlayInfo&, std::int32_t, std::int32_t) const {}

void DisplayChildren::show_judgement(std::uint8_t, std::uint8_t, double) const {}

void DisplayChildren::hit_feedback(std::uint8_t, bool, bool, bool, float, bool, bool) const {}

void DisplayChildren::show_fast_forward(bool) const {}

void DisplayChildren::write_frame_values(const FrameValues&) const {}

void set_child_enabled(EntityBase& base, const EntityRef& child, bool enabled) {
  const auto id = child->lock()->base().id;
  if (auto* record = base.find_child_by_id(id)) record->enabled = enabled;
}

std::uint8_t hihat_value_of(double position) {
  const double scaled = position * 80.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<std::uint8_t>(scaled);
}

}  // namespace zorvan_stages::stage07_play::play_stage
