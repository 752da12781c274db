/*
 * Builds the play screen's child entities, registers them with the stage's base and passes values
 * into them. The constructor makes one shared cell per child; the base is given those same cells,
 * so a write through a typed member reaches the registered child. Updates go through with or
 * try_with, which hold one child's lock for one callback and release it before the next, so a
 * change over several children is not atomic as a whole. Whether a child is enabled is kept in the
 * base's record of it, not in the entity, and set_child_enabled changes it there.
 */
#include "stage07_play/play_stage/display_children.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "stage07_play/play_screen_layout.hpp"

namespace zorvan_stages::stage07_play::play_stage {

namespace {

using zorvan_core::entity_system::make_entity;

}  // namespace

DisplayChildren::DisplayChildren(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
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
  // The entity is made without arguments, so its state pointer is replaced here, under its lock.
  // The stage later writes the overlay's text through this pointer, which every holder of the same
  // state then sees.
  system_info->lock_typed()->state = std::move(system_info_state);
}

// Finds the child by comparing names one after another in a table built anew on each call. Keys
// must equal the layer list's module strings exactly, and they follow no single suffix:
// drum_chip_entity has one, fill_in_bar and player_info do not.
EntityRef DisplayChildren::child_of(std::string_view module) const {
  const std::pair<std::string_view, EntityRef> children[] = {
      {"system_info_entity", system_info},
      {"eye_catch_entity", eye_catch},
      {"loading_spinner_entity", loading_spinner},
      {"fast_forward_entity", fast_forward},
      {"stage_num_panel", stage_num_panel},
      {"judge_entity", judge},
      {"chip_flash_entity", chip_flash},
      {"foot_indicator_entity", foot_indicator},
      {"drumskit_and_hitbar_entity", drumskit_and_hitbar},
      {"drumskit_and_hitbar_gamers_entity", drumskit_and_hitbar_gamers},
      {"combo_entity", combo},
      {"score_title_panel_entity", score_title_panel},
      {"fill_in_bar", fill_in_bar},
      {"player_info", player_info},
      {"phase_panel_entity", phase_panel},
      {"clear_meter_panel_entity", clear_meter_panel},
      {"excite_gauge_entity", excite_gauge},
      {"scroll_speed_entity", scroll_speed},
      {"play_duration_entity", play_duration},
      {"movie_window_entity", movie_window},
      {"achievement_entity", achievement},
      {"judge_parameters_entity", judge_parameters},
      {"fast_slow_graph", fast_slow_graph},
      {"stage_frame_top_entity", stage_frame_top},
      {"loop_section_entity", loop_section},
      {"drum_chip_entity", drum_chip},
      {"drum_chip_gamers_entity", drum_chip_gamers},
      {"lane_flash_entity", lane_flash},
      {"lane_flash_gamers_entity", lane_flash_gamers},
      {"part_beat_line_entity", part_beat_line},
      {"lane_frame_entity", lane_frame},
      {"lane_frame_gamers_entity", lane_frame_gamers},
      {"stage_frame_bottom_entity", stage_frame_bottom},
      {"background_movie_entity", background_movie},
      {"score_specific_wallpaper_entity", score_specific_wallpaper},
      {"clear_entity", clear},
  };
  for (const auto& [name, child] : children) {
    if (name == module) return child;
  }
  // Reached when no name matched. The call must not come back, because the function has no value
  // to return after it.
  unknown_play_screen_module(module);
}

// Takes the layer list as the source of order and resolves each module through child_of. A layer
// added there needs a row in that table too, or the lookup fails as soon as the stage is
// constructed.
void DisplayChildren::register_in(EntityBase& base) const {
  for (const auto& layer : kPlayScreenLayers) {
    // The final true is only the starting flag: activation sets most of them again from the
    // configuration. Children it does not name, such as chip_flash and part_beat_line, keep the
    // true given here.
    base.add_child(zorvan_core::entity_system::EntityChild::new_(child_of(layer.module), 0.0, layer.draw_order, true));
  }
}

namespace {

/// Runs `op` on the child under its lock.
template <class T, class Op>
void with(const Cell<T>& cell, Op&& op) {
  // The guard lives until the function returns, so the whole of op runs under the lock. A
  // reference to the entity must not be kept beyond op.
  auto guard = cell->lock_typed();
  op(*guard);
}

/// The same for an operation that may fail: its error is returned.
template <class T, class Op>
vxk::Result<void> try_with(const Cell<T>& cell, Op&& op) {
  auto guard = cell->lock_typed();
  using R = decltype(op(*guard));
  // Some children's operations return nothing and others a result. The void case is turned into a
  // success here, so that reset_for_play can chain both kinds with the same test.
  if constexpr (std::is_void_v<R>) {
    op(*guard);
    return {};
  } else {
    return op(*guard);
  }
}

// The number must already be the value of an enumerator; the cast does not check it.
zorvan_core::表示レーン種別 lane_of(std::uint8_t lane) { return static_cast<zorvan_core::表示レーン種別>(lane); }

}  // namespace

// Fills both the drummers' and the gamers' variants whatever the play mode, since the enabled
// flags decide which of them is shown. Each child is locked on its own, one after another.
void DisplayChildren::write_activation_values(const ActivationValues& v) const {
  with(lane_frame, [&](auto& e) {
    e.show_lanes = v.show_lane;
    e.lane_opacity = v.lane_opacity;
  });
  with(lane_frame_gamers, [&](auto& e) {
    e.show_lanes = v.show_lane;
    e.show_lane_pattern = v.show_lane_pattern;
    e.lane_opacity = v.lane_opacity;
  });
  with(part_beat_line, [&](auto& e) {
    // One setting drives both the lines and the bar numbers; they cannot be switched separately
    // from here.
    e.show_lines = v.show_part_line;
    e.show_bar_numbers = v.show_part_line;
  });
  with(drum_chip, [&](auto& e) { e.size_by_volume = v.note_size_by_volume; });
  with(drumskit_and_hitbar, [&](auto& e) {
    *e.show_hitbar.write() = v.show_target_line;
    *e.show_drumkit.write() = v.show_frame;
    e.set_hihat_openness(v.hihat_openness);
  });
  with(drumskit_and_hitbar_gamers, [&](auto& e) {
    *e.show_hitbar.write() = v.show_target_line;
    *e.show_pads.write() = true;
  });
  // Needs both flags: with show_fast_slow on and scoring off the result is false.
  with(judge, [&](auto& e) { e.show_fast_slow = v.show_fast_slow && v.scoring; });
  with(judge_parameters, [&](auto& e) { e.position = {140.0f, 515.0f}; });
  with(achievement, [&](auto& e) { e.position = {36.0f, 195.0f}; });
  // Called between the blocks and not inside one, because it takes the lock of play_duration
  // itself.
  set_score_duration(v.score_duration);
  with(play_duration, [&](auto& e) {
    e.position = {1451.0f, 786.0f};
    e.text_offset = {9.0f, 24.0f};
  });
  with(clear_meter_panel, [&](auto& e) {
    e.position = {1356.0f, 179.0f};
    e.meter.cell_height = 10.0f;
    // The three bars share the span 192 to 832, which is 640 high and has room for 64 cells of
    // height 10. Each is 9 wide and starts 14 to the right of the one before.
    e.meter.current_rect = {1386.0f, 192.0f, 1395.0f, 832.0f};
    e.meter.best_rect = {1400.0f, 192.0f, 1409.0f, 832.0f};
    e.meter.ideal_rect = {1414.0f, 192.0f, 1423.0f, 832.0f};
  });
  with(phase_panel, [&](auto& e) {
    e.position = {1404.0f, 831.0f};
    // The same length as the meter bars, 832 - 192 = 640. If only one of the two is changed, the
    // travel no longer matches the bars' height.
    e.travel = 640.0f;
  });
  with(fill_in_bar, [&](auto& e) { e.top = 119.0f; });
  with(player_info, [&](auto& e) { e.position = {1574.0f, 316.0f}; });
  with(combo, [&](auto& e) {
    e.image_variant = 2;
    // activation_values narrowed the configuration's enumerator to a byte; this cast turns it
    // back.
    e.set_layout(static_cast<zorvan_core::stored::config::ComboPositionType>(v.combo_position));
  });
  with(fast_slow_graph, [&](auto& e) { e.position = {140.0f, 740.0f}; });
}

// There is no rollback: if the judge reset fails, scroll speed, combo and title panel are already
// reset, while lane_flash and those after it keep their earlier state. Each step releases its
// child's lock before the next begins.
vxk::Result<void> DisplayChildren::reset_for_play(AppContext& context) const {
  if (auto r = try_with(scroll_speed, [&](auto& e) { return e.reset(context); }); !r) return r;
  if (auto r = reset_combo(context); !r) return r;
  if (auto r = try_with(score_title_panel, [&](auto& e) { return e.refresh(context); }); !r) return r;
  if (auto r = try_with(judge, [&](auto& e) { return e.reset(context); }); !r) return r;
  if (auto r = try_with(lane_flash, [&](auto& e) { return e.reset(); }); !r) return r;
  if (auto r = try_with(lane_flash_gamers, [&](auto& e) { return e.reset(context); }); !r) return r;
  if (auto r = try_with(loop_section, [&](auto& e) { return e.refresh(context); }); !r) return r;
  if (auto r = try_with(phase_panel, [&](auto& e) { return e.reset(); }); !r) return r;
  if (auto r = try_with(chip_flash, [&](auto& e) { return e.reset(context); }); !r) return r;
  if (auto r = try_with(score_specific_wallpaper, [&](auto& e) { return e.reload(context); }); !r) return r;
  if (auto r = try_with(excite_gauge, [&](auto& e) { return e.refresh(context); }); !r) return r;
  // The last step's result is the result of the whole sequence.
  return try_with(stage_num_panel, [&](auto& e) { return e.refresh(context); });
}

vxk::Result<void> DisplayChildren::reset_combo(AppContext& context) const {
  return try_with(combo, [&](auto& e) { return e.reset(context); });
}

void DisplayChildren::set_count_maps(const zorvan_core::play_result::SharedCountMap& current,
                                     const zorvan_core::play_result::SharedCountMap& record,
                                     const zorvan_core::play_result::SharedCountMap& ideal) const {
  // All three maps are replaced under one lock, so nobody who locks the panel can meet a mix of
  // old and new ones.
  with(clear_meter_panel, [&](auto& e) {
    e.meter.current_count_map = current;
    e.meter.best_count_map = record;
    e.meter.ideal_count_map = ideal;
  });
}

void DisplayChildren::set_hihat_openness(std::uint8_t value) const {
  // Only the drummers' kit takes an openness; the gamers' kit is given none, here or at
  // activation.
  with(drumskit_and_hitbar, [&](auto& e) { e.set_hihat_openness(value); });
}

void DisplayChildren::set_loop_section(const zorvan_core::play_info::PlayInfo& play_info, std::int32_t start,
                                       std::int32_t end) const {
  with(loop_section, [&](auto& e) { e.set_loop_section(play_info, start, end); });
}

void DisplayChildren::show_judgement(std::uint8_t lane, std::uint8_t judgement, double difference) const {
  with(judge, [&](auto& e) { e.show(lane_of(lane), static_cast<zorvan_core::判定種別>(judgement), difference); });
}

// Locks two or three different children in turn, never together. The volume affects only the lane
// flash.
void DisplayChildren::hit_feedback(std::uint8_t lane, bool unjudged, bool in_fill_in, bool fill_in_success,
                                   float volume, bool scoring, bool gamers) const {
  const auto display_lane = lane_of(lane);
  // The last argument is the inverse of scoring: a play with scoring on passes false.
  with(chip_flash, [&](auto& e) { e.start(display_lane, unjudged, in_fill_in, fill_in_success, !scoring); });
  if (gamers) {
    with(drumskit_and_hitbar_gamers, [&](auto& e) { e.hit(display_lane); });
    with(lane_flash_gamers, [&](auto& e) { e.start(display_lane, volume); });
  } else {
    with(drumskit_and_hitbar, [&](auto& e) { e.vibrate(display_lane); });
    with(lane_flash, [&](auto& e) { e.start(display_lane, volume); });
  }
}

void DisplayChildren::show_fast_forward(bool backward) const {
  with(fast_forward, [&](auto& e) {
    if (backward) {
      e.show_backward();
    } else {
      e.show_forward();
    }
  });
}

// A score of 185 seconds sets both total and remaining to 185 seconds. Afterwards
// write_frame_values lowers only remaining, so total stays as the reference.
void DisplayChildren::set_score_duration(std::uint32_t seconds) const {
  with(play_duration, [&](auto& e) {
    e.total = vxk::Duration::from_secs(seconds);
    e.remaining = e.total;
  });
}

void DisplayChildren::write_frame_values(const FrameValues& v) const {
  // Two locks are held for this write, the entity's and the one around target_speed itself. The
  // achievement value below is written the same way.
  with(scroll_speed, [&](auto& e) { *e.target_speed.write() = v.scroll_speed; });
  with(foot_indicator, [&](auto& e) { e.left_foot_pedal = v.foot_indicator; });
  with(excite_gauge, [&](auto& e) { e.set_value(static_cast<double>(v.excite_gauge)); });
  with(phase_panel, [&](auto& e) { e.value = v.phase_position; });
  with(play_duration, [&](auto& e) { e.remaining = v.remaining; });
  with(achievement, [&](auto& e) { *e.achievement_value->write() = v.achievement; });
  with(fill_in_bar, [&](auto& e) { e.value = v.fill_in; });
}

// Reads the id under the child's lock, which is released at the end of that statement, before the
// base is searched. A child that was never registered has no record, and the call then changes
// nothing.
void set_child_enabled(EntityBase& base, const EntityRef& child, bool enabled) {
  const auto id = child->lock()->base().id;
  if (auto* record = base.find_child_by_id(id)) record->enabled = enabled;
}

// A plain forwarder, so that the conversion itself stays in one place.
std::uint8_t hihat_value_of(double position) { return stage07_play::hihat_control_value(position); }

}  // namespace zorvan_stages::stage07_play::play_stage
