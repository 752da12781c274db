#pragma once
// The 36 child entities of the play stage and the few operations the stage calls on them: the values it
// writes at activation, the resets before a play, and what it passes on from the play thread's messages and
// each frame. The stage reaches the display only through this record.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/core/numeric.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_stages/src/stage07_play/achievement_entity.hpp>
#include <zorvan_stages/src/stage07_play/background_movie_entity.hpp>
#include <zorvan_stages/src/stage07_play/clear_meter_panel_entity.hpp>
#include <zorvan_stages/src/stage07_play/combo_entity.hpp>
#include <zorvan_stages/src/stage07_play/excite_gauge_entity.hpp>
#include <zorvan_stages/src/stage07_play/fast_slow_graph.hpp>
#include <zorvan_stages/src/stage07_play/fill_in_bar.hpp>
#include <zorvan_stages/src/stage07_play/loop_section_entity.hpp>
#include <zorvan_stages/src/stage07_play/movie_window_entity.hpp>
#include <zorvan_stages/src/stage07_play/phase_panel_entity.hpp>
#include <zorvan_stages/src/stage07_play/play_duration_entity.hpp>
#include <zorvan_stages/src/stage07_play/player_info.hpp>
#include <zorvan_stages/src/stage07_play/score_specific_wallpaper_entity.hpp>
#include <zorvan_stages/src/stage07_play/score_title_panel_entity.hpp>
#include <zorvan_stages/src/stage07_play/stage_frame_bottom_entity.hpp>
#include <zorvan_stages/src/stage07_play/stage_frame_top_entity.hpp>
#include <zorvan_stages/src/stage07_play/stage_num_panel.hpp>
#include <zorvan_stages/src/stage07_play/chip_flash_entity.hpp>
#include <zorvan_stages/src/stage07_play/drum_chip_entity.hpp>
#include <zorvan_stages/src/stage07_play/drum_chip_gamers_entity.hpp>
#include <zorvan_stages/src/stage07_play/drumskit_and_hitbar_entity.hpp>
#include <zorvan_stages/src/stage07_play/drumskit_and_hitbar_gamers_entity.hpp>
#include <zorvan_stages/src/stage07_play/fast_forward_entity.hpp>
#include <zorvan_stages/src/stage07_play/foot_indicator_entity.hpp>
#include <zorvan_stages/src/stage07_play/judge_entity.hpp>
#include <zorvan_stages/src/stage07_play/judge_parameters_entity.hpp>
#include <zorvan_stages/src/stage07_play/lane_flash_entity.hpp>
#include <zorvan_stages/src/stage07_play/lane_frame_entity.hpp>
#include <zorvan_stages/src/stage07_play/part_beat_line_entity.hpp>
#include <zorvan_stages/src/stage07_play/scroll_speed_entity.hpp>
#include <zorvan_stages_common/src/clear_entity.hpp>
#include <zorvan_stages_common/src/loading_spinner_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>

namespace zorvan_stages::stage07_play::play_stage {

using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::EntityCell;
using zorvan_core::entity_system::EntityRef;

template <class T>
using Cell = std::shared_ptr<EntityCell<T>>;

/// What activation writes into the children besides their enabled flags (read from `Config` once).
struct ActivationValues {
  bool show_lane = false;
  bool show_lane_pattern = false;
  float lane_opacity = 0.0f;
  bool show_part_line = false;
  bool note_size_by_volume = false;
  bool show_target_line = false;
  bool show_frame = false;
  bool gamers = false;
  bool scoring = false;
  bool show_fast_slow = false;
  std::uint8_t combo_position = 0;
  std::uint8_t hihat_openness = 0;
  /// The current score's length in whole seconds.
  std::uint32_t score_duration = 0;
};

/// What the frame refresh of a running play writes.
struct FrameValues {
  float excite_gauge = 0.0f;
  float phase_position = 0.0f;
  std::uint8_t foot_indicator = 1;
  vxk::Duration remaining;
  double scroll_speed = 1.0;
  float achievement = 0.0f;
  float fill_in = 0.0f;
};

struct DisplayChildren {
  /// Builds every child in its initial state; the system-information overlay shares `system_info_state`.
  DisplayChildren(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                  zorvan_stages_common::SharedSystemInfoState system_info_state);

  /// Registers the 36 children in the order and with the draw orders of `kPlayScreenLayers`, update order 0.0,
  /// enabled.
  void register_in(EntityBase& base) const;
  /// The child of a module of `kPlayScreenLayers`; a module it lacks stops the program.
  EntityRef child_of(std::string_view module) const;

  /// Writes the children's own activation values (each under its own lock).
  void write_activation_values(const ActivationValues& values) const;
  /// The resets before a play, in their fixed order; the first failure ends them.
  vxk::Result<void> reset_for_play(AppContext& context) const;
  /// The combo display rebuilt from its image set (activation ignores a failure).
  vxk::Result<void> reset_combo(AppContext& context) const;
  void set_count_maps(const zorvan_core::play_result::SharedCountMap& current,
                      const zorvan_core::play_result::SharedCountMap& record,
                      const zorvan_core::play_result::SharedCountMap& ideal) const;

  void set_hihat_openness(std::uint8_t value) const;
  /// The play duration's total and remaining time, both the score's recorded length in whole seconds.
  void set_score_duration(std::uint32_t seconds) const;
  void set_loop_section(const zorvan_core::play_info::PlayInfo& play_info, std::int32_t start, std::int32_t end) const;
  void show_judgement(std::uint8_t lane, std::uint8_t judgement, double difference) const;
  /// The chip flash, then the drum kit and lane flash of the play mode.
  void hit_feedback(std::uint8_t lane, bool unjudged, bool in_fill_in, bool fill_in_success, float volume, bool scoring,
                    bool gamers) const;
  void show_fast_forward(bool backward) const;
  void write_frame_values(const FrameValues& values) const;

  Cell<zorvan_stages_common::SystemInfoEntity> system_info;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_stages_common::LoadingSpinnerEntity> loading_spinner;
  Cell<FastForwardEntity> fast_forward;
  Cell<StageNumPanel> stage_num_panel;
  Cell<JudgeEntity> judge;
  Cell<ChipFlashEntity> chip_flash;
  Cell<FootIndicatorEntity> foot_indicator;
  Cell<DrumskitAndHitbarEntity> drumskit_and_hitbar;
  Cell<DrumskitAndHitbarGamersEntity> drumskit_and_hitbar_gamers;
  Cell<ComboEntity> combo;
  Cell<ScoreTitlePanelEntity> score_title_panel;
  Cell<FillInBarEntity> fill_in_bar;
  Cell<PlayerInfoEntity> player_info;
  Cell<PhasePanelEntity> phase_panel;
  Cell<ClearMeterPanelEntity> clear_meter_panel;
  Cell<ExciteGaugeEntity> excite_gauge;
  Cell<ScrollSpeedEntity> scroll_speed;
  Cell<PlayDurationEntity> play_duration;
  Cell<MovieWindowEntity> movie_window;
  Cell<AchievementEntity> achievement;
  Cell<JudgeParametersEntity> judge_parameters;
  Cell<FastSlowGraphEntity> fast_slow_graph;
  Cell<StageFrameTopEntity> stage_frame_top;
  Cell<LoopSectionEntity> loop_section;
  Cell<DrumChipEntity> drum_chip;
  Cell<DrumChipGamersEntity> drum_chip_gamers;
  Cell<LaneFlashEntity> lane_flash;
  Cell<LaneFlashGamersEntity> lane_flash_gamers;
  Cell<PartBeatLineEntity> part_beat_line;
  Cell<LaneFrameEntity> lane_frame;
  Cell<LaneFrameGamersEntity> lane_frame_gamers;
  Cell<StageFrameBottomEntity> stage_frame_bottom;
  Cell<BackgroundMovieEntity> background_movie;
  Cell<ScoreSpecificWallpaperEntity> score_specific_wallpaper;
  Cell<zorvan_stages_common::ClearEntity> clear;
};

/// Sets the enabled flag of a registered child (found by its id).
void set_child_enabled(EntityBase& base, const EntityRef& child, bool enabled);

/// A pedal position (0 open to 1 closed, any value) as the drum kit's hi-hat value: × 80, held to 0..255,
/// truncated.
std::uint8_t hihat_value_of(double position);

}  // namespace zorvan_stages::stage07_play::play_stage
