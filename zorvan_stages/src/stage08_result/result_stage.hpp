#pragma once
// ResultStage: the screen after a play in the normal mode. Its activation has the save writer store the play
// record and hands the screen's elements the play's values; once the record's outcome is known it queues the
// result sounds and shows the completion rate (a new best or not); then it lets the animations play (or skips
// them), opens the quick-configuration menu, plays the chart's sounds on pad hits, and leaves to song
// selection behind the half-turn-black transition, or to the settings or straight back into the play.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_stages/src/stage08_result/clear_meter_panel_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/completion_rate_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/completion_rate_update_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_entity.hpp>
#include <zorvan_stages/src/stage08_result/play_record.hpp>
#include <zorvan_stages/src/stage08_result/player_panel_entity.hpp>
#include <zorvan_stages/src/stage08_result/rank_effect_entity.hpp>
#include <zorvan_stages/src/stage08_result/result_parameters_entity.hpp>
#include <zorvan_stages/src/stage08_result/score_info_panel_entity.hpp>
#include <zorvan_stages/src/stage08_result/sound_queue_entity.hpp>
#include <zorvan_stages_common/src/num_of_stages.hpp>
#include <zorvan_stages_common/src/player_name_entity.hpp>
#include <zorvan_stages_common/src/preview_image_entity.hpp>
#include <zorvan_stages_common/src/quick_config_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>
#include <zscformat/src/score/score.hpp>

namespace zorvan_stages::stage08_result {

enum class ResultPhase : std::uint8_t {
  Presenting = 0,
  /// The quick-configuration menu was closed with "back"; behaves as `Presenting`.
  PresentingAgain = 1,
  Waiting = 2,
  QuickConfig = 3,
  /// Final: to the settings stage.
  ToSettings = 4,
  /// Final: the same chart again.
  PlayAgain = 5,
  FadingOut = 6,
  /// Final: to song selection.
  ToSongSelection = 7,
};

/// What the phase machine asks and does in one frame; the stage answers with its children and the
/// context's systems, tests with a script.
class ResultStageIo {
 public:
  virtual ~ResultStageIo() = default;
  /// The displayed completion-rate entity has no part animating.
  virtual bool completion_finished() = 0;
  virtual bool decide_or_cancel() = 0;
  /// The quick-configuration command was played (consumes it).
  virtual bool quick_config_command() = 0;
  /// Ends every opening animation.
  virtual void skip_animations() = 0;
  /// Decide sound, the menu opened with its four offers and enabled.
  virtual void open_quick_config() = 0;
  virtual void play_hit_sounds() = 0;
  /// Cancel sound, the half-turn-black transition closing, the eye catch enabled.
  virtual void start_leaving() = 0;
  /// 0 open, 1 back, 2 options, 3 play again.
  virtual std::uint8_t quick_config_outcome() = 0;
  virtual void close_quick_config() = 0;
  virtual bool eye_catch_closed() = 0;
  /// One more stage played.
  virtual void count_stage() = 0;
};

/// One frame of the result stage's phases.
ResultPhase advance_result_phase(ResultPhase phase, ResultStageIo& io);

/// Where a pad hit's sound goes: a chart WAV or a built-in drum sound, with the hit attribute's stop flag and
/// sound group and the volume.
class HitSoundSink {
 public:
  virtual ~HitSoundSink() = default;
  virtual void play_wav(std::uint32_t wav_id, bool stop_group, std::uint8_t sound_group, float volume) = 0;
  virtual void play_drum(std::uint32_t chip_kind, bool stop_group, std::uint8_t sound_group, float volume) = 0;
};

/// Plays, for every press of `events` but hi-hat pedal control changes, the sound of the last chip of the
/// chart that the pad plays (its WAV, else the built-in sound of its kind); a pad whose chips the chart lacks
/// plays nothing.
void play_hit_sounds(const zorvan_core::stored::config::ConfigBody& config, HitSoundSink& sink,
                     const zscformat::score::ZscfScore& score,
                     std::span<const zorvan_core::drums_input::DrumInputEvent> events);

class ResultStage final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kBackground = "result/background.png";
  static constexpr std::string_view kSidePanel = "result/side_panel.png";
  /// The quick-configuration command: the hi-hat pad twice.
  static constexpr std::array<std::uint8_t, 2> kQuickConfigCommand = {5, 5};
  /// How long the screen waits for the record's outcome before it shows the play against the best it knows
  /// (the record is still written, once its store takes it).
  static constexpr std::chrono::milliseconds kRecordWait{3000};

  explicit ResultStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system);

  template <class T>
  using Cell = std::shared_ptr<EntityCell<T>>;

  Cell<ClearMeterPanelEntity> clear_meter_panel;
  Cell<ScoreInfoPanelEntity> score_info_panel;
  Cell<zorvan_stages_common::PreviewImageEntity> preview_image;
  Cell<zorvan_stages_common::NumOfStages> num_of_stages;
  Cell<PlayerPanelEntity> player_panel;
  Cell<ResultParametersEntity> result_parameters;
  Cell<level_and_skill::LevelAndSkillEntity> level_and_skill;
  Cell<completion_rate::CompletionRateEntity> completion_rate;
  Cell<completion_rate_update::CompletionRateUpdateEntity> completion_rate_update;
  Cell<RankEffectEntity> rank_effect;
  Cell<zorvan_stages_common::QuickConfigEntity> quick_config;
  /// The line that tells the quick config's gesture.
  Cell<zorvan_stages_common::PlayerNameEntity> gesture_hint;
  Cell<SoundQueueEntity> sound_queue;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_stages_common::SystemInfoEntity> system_info;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  ResultPhase phase() const { return phase_; }
  /// The phase as the application object reads it.
  std::uint8_t state() const { return static_cast<std::uint8_t>(phase_); }
  double rate_difference() const { return rate_difference_; }
  bool best_updated() const { return best_updated_; }
  /// The record's outcome is not shown yet: the completion rate and the result sounds wait for it and the
  /// phases stay where they are, while every frame is drawn.
  bool record_pending() const { return !outcome_shown_; }

  /// The sounds queued for a play: 5, then 6 for a full combo of a chart with notes, then 7 for a new best
  /// unless every lane played automatically.
  static std::vector<zorvan_core::sound::SystemSoundType> result_sounds(std::uint32_t total_notes,
                                                                        std::uint32_t max_combo, bool best_updated,
                                                                        bool all_auto);

 private:
  class Io;
  void release_images();
  /// Hands the save writer a copy of the play for its record; a play not to be recorded is shown at the first
  /// frame.
  void save_record(AppContext& context);
  /// Shows the record's outcome once it is known, or the best known when it takes long or its store is held;
  /// true once shown.
  bool poll_record(AppContext& context);
  /// The result sounds and the completion rate for `rate_difference_` and `best_updated_`.
  void show_outcome(AppContext& context);

  std::optional<Texture2D> background_image_;
  std::optional<Texture2D> side_panel_image_;
  double rate_difference_ = 0.0;
  bool best_updated_ = false;
  std::shared_ptr<zorvan_core::stored::SaveTicket<vxk::Result<PlayRecordOutcome>>> record_ticket_;
  /// The outcome against the score's best as held in memory, for a record that cannot be written soon.
  PlayRecordOutcome known_best_outcome_;
  std::chrono::steady_clock::time_point record_asked_;
  bool outcome_shown_ = true;
  ResultPhase phase_ = ResultPhase::Presenting;
};

}  // namespace zorvan_stages::stage08_result
