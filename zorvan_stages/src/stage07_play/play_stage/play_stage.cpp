// The play stage's record, construction, activation, event wait and disposal.
#include "common/play_info_parts.hpp"
#include "stage07_play/play_stage/play_stage.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/graphics/screen_capture.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/fast_update/bgm_adjust.hpp>

namespace zorvan_stages::stage07_play::play_stage {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage07_play::play_stage";

using zorvan_core::stored::config::BackgroundMovieType;
using zorvan_core::stored::config::PlayMode;

}  // namespace

void StageThread::let_go() { vxk::join_later(std::move(thread)); }

PlayStage::PlayStage(Weak<fast_update::Config> config, Weak<fast_update::KeyConfig> key_config,
                     Weak<zorvan_core::eye_catch::EyeCatchSystem> eye_catch_system,
                     Weak<fast_update::DrumsInputSystem> drums_input, Weak<fast_update::SystemSounds> system_sounds,
                     Weak<fast_update::ZscfDrumSounds> drum_sounds, std::weak_ptr<vxk::timer::Timer> system_timer,
                     std::weak_ptr<vxk::timer::Timer> audio_timer, Weak<fast_update::PlayInfo> play_info,
                     std::weak_ptr<const fast_update::CommandLineOptions> command_line_options)
    : children(eye_catch_system, std::make_shared<vxk::RwLockEx<zorvan_stages_common::SystemInfoState>>()),
      reload_event(std::make_shared<vxk::ManualResetEvent>(false)),
      step_counter(std::make_shared<vxk::RwLockEx<vxk::timer::PerSecondCounter>>()) {
  {
    const auto config_lock = vxk::upgrade_weak_or_panic(config);
    const auto guard = config_lock->read();
    children.register_in(base_);
  }
  fast_update_params = fast_update::FastUpdateParams::new_(
      std::move(config), std::move(key_config), std::move(drums_input), std::move(system_sounds),
      std::move(drum_sounds), std::move(system_timer), std::move(audio_timer), std::move(play_info), step_counter,
      std::move(command_line_options), &fast_update::start_bgm_adjust_thread);
}

void note_output_widening(PlayStage& stage, const AppContext& context) {
  const double widening = context.audio_system ? context.audio_system->output_buffer().widening() : 0.0;
  stage.fast_update_params->output_widening.store(widening, std::memory_order_relaxed);
}

PlayStage::~PlayStage() {
  // Dropping the request channel ends a thread that is still running; it is then collected.
  request_sender.reset();
  if (fast_update_thread) fast_update_thread->let_go();
  if (reload_thread) {
    reload_event->set();
    reload_thread->let_go();
  }
}

void PlayStage::check(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

const EntityBase& PlayStage::base() const {
  check();
  return base_;
}

EntityBase& PlayStage::base_mut() {
  check();
  return base_;
}

bool PlayStage::is_viewer_mode(const AppContext& context) {
  const auto& options = context.command_line_options;
  return options && (options->再生開始 || options->再生停止);
}

namespace {

/// The chart's length and whether its loop section is on, for the display.
struct ScoreSpan {
  std::uint32_t duration = 0;
  bool loop_on = false;
};

/// Read before the configuration is locked: the loading worker takes the play information first and the
/// configuration inside it. Outside viewer mode a play without a score stops the program.
ScoreSpan score_span(const AppContext& context, bool viewer) {
  ScoreSpan span;
  const auto info_guard = context.play_info->read();
  auto* info = &common::parts_of(info_guard);
  if (info->current_score) {
    const auto score_lock = vxk::upgrade_weak_or_panic(*info->current_score);
    const auto score = score_lock->read();
    span.duration = score->score.Duration;
    span.loop_on = !score->loop_section.off;
  } else if (!viewer) {
    vxk::panic("バグ: 演奏譜面が None だぞ！");
  }
  return span;
}

/// A play starts from the first chip, at position 0.
void reset_play_start(const AppContext& context) {
  const auto info_guard = context.play_info->read();
  auto* info = &common::parts_of(info_guard);
  *info->first_chip_index.write() = -1;
  *info->play_start_position.write() = 0.0;
}

/// Which of the play screen's parts the configuration shows (the play mode's lanes, chips and kit; the frame's
/// panels; the scoring's figures).
void enable_children(EntityBase& base, DisplayChildren& c, const fast_update::Config& config, bool viewer,
                     bool loop_on) {
  const bool gamers = config.PlayMode == PlayMode::Gamers;
  const bool drummers = !gamers;
  const bool frame = config.ShowFrame;
  const bool scoring = config.Scoring;
  auto enable = [&](const EntityRef& child, bool on) { set_child_enabled(base, child, on); };
  enable(c.score_specific_wallpaper, config.ShowScoreWall);
  enable(c.background_movie, config.BackgroundMovie != BackgroundMovieType::Off);
  enable(c.stage_frame_bottom, frame);
  enable(c.lane_flash, drummers && config.ShowLane);
  enable(c.lane_flash_gamers, gamers && config.ShowLane);
  enable(c.lane_frame, drummers);
  enable(c.lane_frame_gamers, gamers);
  enable(c.foot_indicator, config.ShowNextFoot && drummers);
  enable(c.drum_chip, drummers);
  enable(c.drum_chip_gamers, gamers);
  enable(c.drumskit_and_hitbar, drummers);
  enable(c.drumskit_and_hitbar_gamers, gamers);
  enable(c.stage_frame_top, frame);
  enable(c.achievement, frame && scoring);
  enable(c.play_duration, frame);
  enable(c.movie_window, frame && config.ShowMovieWindow);
  // The scroll factor follows the speed keys whatever the frame shows: only the number hides with it.
  enable(c.scroll_speed, true);
  c.scroll_speed->lock_typed()->show_speed = frame;
  enable(c.excite_gauge, frame && scoring);
  enable(c.clear_meter_panel, frame && scoring);
  enable(c.phase_panel, frame && scoring);
  enable(c.score_title_panel, frame);
  enable(c.fill_in_bar, frame);
  enable(c.player_info, frame);
  enable(c.combo, scoring);
  enable(c.system_info, config.ShowSystemInfo);
  enable(c.loading_spinner, false);
  enable(c.loop_section, loop_on);
  enable(c.eye_catch, !viewer);
  enable(c.judge, scoring);
  enable(c.judge_parameters, frame && scoring);
  enable(c.fast_slow_graph, frame && scoring);
}

/// What the display's parts take from the configuration, the hi-hat pedal and the chart for the whole play.
ActivationValues activation_values(const fast_update::Config& config, double pedal, std::uint32_t duration) {
  ActivationValues values;
  values.show_lane = config.ShowLane;
  values.show_lane_pattern = config.ShowLanePattern;
  values.lane_opacity = static_cast<float>(config.LaneOpacity) / 100.0f;
  values.show_part_line = config.ShowPartLine;
  values.note_size_by_volume = config.NoteSizeByVolume;
  values.show_target_line = config.ShowTargetLine;
  values.show_frame = config.ShowFrame;
  values.gamers = config.PlayMode == PlayMode::Gamers;
  values.scoring = config.Scoring;
  values.show_fast_slow = config.ShowFastSlow;
  values.combo_position = static_cast<std::uint8_t>(config.ComboPosition);
  values.hihat_openness = hihat_value_of(pedal);
  values.score_duration = duration;
  return values;
}

/// Starts a fresh play thread for the stage (the one before it handed to the joiner) and waits for its word
/// that it runs in the frames that follow.
vxk::Result<void> start_play_thread(PlayStage& stage, const AppContext& context) {
  // What the latency calibration stored holds for the whole play.
  stage.fast_update_params->input_correction.store(context.input_correction->read()->seconds(),
                                                   std::memory_order_relaxed);
  note_output_widening(stage, context);
  stage.request_sender.reset();
  stage.event_receiver.reset();
  auto spawned = fast_update::spawn_fast_update(stage.fast_update_params);
  if (!spawned) {
    stage.phase = PlayPhase::StopPlay;
    return vxk::fail("高頻度進行スレッドの生成に失敗しました。");
  }
  stage.request_sender.emplace(std::move(spawned->requests));
  stage.event_receiver.emplace(std::move(spawned->events));
  StageThread started{std::move(spawned->thread), std::move(spawned->done)};

  if (stage.fast_update_thread) stage.fast_update_thread->let_go();
  stage.fast_update_thread = std::move(started);
  // The activation holds the stage's lock: the thread's word that it runs is taken by the frames that follow.
  stage.thread_started_at = vxk::timer::PerformanceCounter::now();
  stage.phase = PlayPhase::Starting;
  return {};
}

}  // namespace

vxk::Result<void> PlayStage::activate(AppContext& context, RenderTargetWeak) {
  check();
  vxk::log::info(kLogTarget, "演奏ステージを開始します。");
  const bool viewer = is_viewer_mode(context);
  if (!viewer && !context.play_info->read()->zscf_score) vxk::panic("バグ: 今回の演奏::ZSCF譜面 が None だぞ！");
  // The result's pictures are decoded near the chart's end (`ask_result_pictures_near_the_end`).
  result_pictures_asked = false;
  context.drums_input_system->read()->clear();

  if (reload_thread) {
    reload_thread->let_go();
    reload_thread.reset();
  }
  reload_event->reset();

  captured_screen.reset();
  // A viewer run plays only what a command asks for, its own start's chart included: until one arrives the
  // screen says so.
  if (viewer && !context.play_info->read()->viewer_options.read()->has_value()) prepare_viewer_waiting(context);
  if (!viewer && context.graphics_system) {
    const auto graphics = context.graphics_system->read();
    if (auto captured = vxk::graphics::capture_screen(*graphics)) {
      captured_screen = std::make_shared<vxk::RwLockEx<vxk::graphics::Bitmap>>(std::move(*captured));
    }
  }
  reset_play_start(context);

  {
    const ScoreSpan span = score_span(context, viewer);
    const auto config = context.config->read();
    const auto drums = context.drums_input_system->read();
    const auto pedal_lock = vxk::upgrade_weak_or_panic(drums->hihat_pedal_position());
    const double pedal = *pedal_lock->read();
    enable_children(base_, children, *config, viewer, span.loop_on);
    children.write_activation_values(activation_values(*config, pedal, span.duration));
    static_cast<void>(children.reset_combo(context));
  }

  return start_play_thread(*this, context);
}

void PlayStage::refresh_system_info_text(const vxk::RwLockEx<fast_update::PlayInfo>& play_info) {
  refresh_system_info_text_locked(*play_info.read());
}

void PlayStage::refresh_system_info_text_locked(const fast_update::PlayInfo& info) {
  std::string text;
  if (info.current_score) {
    const auto score_lock = vxk::upgrade_weak_or_panic(*info.current_score);
    const std::int32_t adjust = score_lock->read()->score.BGMAdjust;
    if (adjust != 0) text = fmt::format("BGMAdjust: {}ms\n", adjust);
  }
  const auto overlay = children.system_info->lock_typed();
  overlay->state->write()->text = std::move(text);
}

void PlayStage::dispose() {
  check();
  // The play thread has been asked to end by the deactivation; without its request channel it ends too.
  request_sender.reset();
  // Its threads are handed to the joiner: the disposal holds the stage's lock and never waits.
  if (fast_update_thread) {
    fast_update_thread->let_go();
    fast_update_thread.reset();
  }
  captured_screen.reset();
  if (reload_thread) {
    // A reload left running would go on using what the application disposes next: it is asked to stop, and the
    // shut-down waits for the joiner before it disposes them.
    reload_event->set();
    reload_thread->let_go();
    reload_thread.reset();
  }
  for (const auto& child : base_.children) {
    vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
  }
  disposed_ = true;
}

}  // namespace zorvan_stages::stage07_play::play_stage
