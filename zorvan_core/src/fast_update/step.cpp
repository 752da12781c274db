// One step of a running play: the chip pass (sounds, hit-line actions, misses), the drum hits of the
// iteration, the play commands and the advance of the first-visible index.
//
// Locks are taken once each, at the start, in one order: the drums input system (to copy the iteration's
// input), `Config`, `PlayInfo`, the chart, the first-visible index, the chip-state map, the result. The sound
// players and the small parts of `PlayInfo` are taken innermost, for one call each, and never while one of
// them is already held. The play clock is resolved once per step.
#include <algorithm>
#include <cmath>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/input/key.hpp>

#include "fast_update/step_scope.hpp"

namespace zorvan_core::fast_update {

using vxk::input::DrumsInputType;
using vxk::input::InputDeviceId;
using vxk::input::InputDeviceType;
using vxk::input::InputEventKey;
using vxk::input::InputEventType;

namespace {

/// A chip lower than this (design pixels) has left the screen.
constexpr float kOffScreenY = 1120.0f;

InputEventKey keyboard_key(std::uint64_t virtual_key) {
  return InputEventKey{InputEventType::KeyboardKey, InputDeviceId{InputDeviceType::Keyboard, 0}, virtual_key};
}

bool pressed(const std::vector<DrumInputEvent>& events, DrumsInputType type) {
  return std::any_of(events.begin(), events.end(), [&](const DrumInputEvent& e) {
    return e.drums_input_type == type && e.input_event.state == vxk::input::InputState::Pressed;
  });
}

StepInput copy_input(const DrumsInputSystem& drums) {
  StepInput input;
  input.drum_events = *vxk::upgrade_weak_or_panic(drums.drum_events())->read();
  input.hihat_pedal_position = *vxk::upgrade_weak_or_panic(drums.hihat_pedal_position())->read();
  input.cancel = drums.is_cancel_pressed();
  input.up = drums.find_input_event(keyboard_key(vxk::input::kKeyArrowUp)).has_value();
  input.down = drums.find_input_event(keyboard_key(vxk::input::kKeyArrowDown)).has_value();
  if (input.up || input.down)
    input.shift_held = drums.last_input_event(keyboard_key(vxk::input::kKeyShift)).has_value();
  const auto& events = input.drum_events;
  input.pause_resume = pressed(events, DrumsInputType::Pause_Resume);
  input.seek_forward = pressed(events, DrumsInputType::SeekForward);
  input.seek_backward = pressed(events, DrumsInputType::SeekBackward);
  input.loop_start = pressed(events, DrumsInputType::SetLoopSectionStartPart);
  input.loop_end = pressed(events, DrumsInputType::SetLoopSectionEndPart);
  input.move_loop_start = pressed(events, DrumsInputType::MoveLoopSectionStartPart);
  return input;
}

void clear_display(ChipPlayState& state) { state.display &= static_cast<std::uint8_t>(~1u); }

void chip_pass(Step& step) {
  const double window = judge_window_ok(step.config);
  const double correction = input_correction(step.params);
  for (std::size_t i = static_cast<std::size_t>(step.first_index); i < step.chips.size(); ++i) {
    const Chip& chip = step.chips[i];
    const auto kind = static_cast<std::int32_t>(chip.kind);
    const auto& input = step.input_display_attribute(kind);
    const auto& hit = step.hit_attribute(kind);
    const float volume = static_cast<float>(chip.volume) * 0.125f;
    const double d = step.now - chip.time;
    // Beyond the Ok window ahead no chip can be missed or hit yet, but one may still be due to sound: with an
    // output latency or a BGM adjustment wider than the window its sound starts before the window opens.
    if (d < -window - std::max(0.0, -correction) && step.now < step.corrected_time(chip.time)) break;
    const bool automatic = step.is_automatic(input);
    auto& state = step.state_of(chip);
    const auto& reaction = automatic ? hit.auto_reaction : hit.manual_reaction;

    // A chip that waits for a hit waits on the clock hits are judged by: with presses that arrive late, a hit
    // stamped inside its window may still be on its way. Chips judged on the hit line keep the play clock.
    const bool waits_for_hit = !automatic && reaction.report == 0;
    const double miss_d = waits_for_hit ? d - correction : d;
    if (miss_d > window && !state.judged) {
      if (reaction.judge != 0) {
        record_judgement(step, state, chip, 判定種別::Miss, input.display_lane, miss_d);
        if (!automatic && chip.kind != zscformat::score::ChipKind::Marker) {
          step.result.add_excite_gauge(判定種別::Miss);
        }
      }
      state.judged = true;
      continue;
    }

    const double corrected = step.corrected_time(chip.time);
    if (step.now - corrected >= 0.0 && !state.played && reaction.sound != 0) {
      // Read again just before the sound is placed: the output puts it where its due moment belongs.
      const double since_due = std::max(0.0, step.timer->elapsed() - corrected);
      play_chip(step, state, kind, chip.wav_id, volume, automatic, since_due, false);
    }

    if (d < 0.0) continue;
    if (state.judged) {
      if (reaction.hide != 0) clear_display(state);
      continue;
    }
    // A player's chip is judged on the hit line only together with its flash: a note the player plays waits
    // for the hit or its Miss.
    if (automatic || reaction.report != 0) {
      if (reaction.report != 0) flash_lane(step, state, chip, input, volume, reaction.judge == 0, false);
      if (reaction.judge != 0) {
        record_judgement(step, state, chip, judge_by_time_difference(step.config, d), input.display_lane, d);
      }
    }
    if (reaction.hide != 0) clear_display(state);
  }
}

/// The index after the step: one chip further when the chip at it has left the screen and has been judged
/// (a chip leaves the screen before its Ok window closes at high scroll speeds; passing it unjudged would
/// lose its Miss).
std::int32_t advanced_index(const Step& step) {
  const Chip& chip = step.chips[static_cast<std::size_t>(step.first_index)];
  const auto y = static_cast<float>(PlayInfo::kHitLineY +
                                    PlayInfo::kScrollPixelsPerSecond * (step.now - chip.time) * step.scroll_factor);
  if (y > kOffScreenY && step.state_of(chip).judged) return step.first_index + 1;
  return step.first_index;
}

}  // namespace

double judge_window_ok(const ConfigBody& config) {
  const auto found = config.MaxRange.find(判定種別::Ok);
  if (found == config.MaxRange.end()) vxk::panic("no entry found for key");
  return found->second;
}

std::shared_ptr<FastUpdateParams> FastUpdateParams::new_(
    Weak<Config> config, Weak<KeyConfig> key_config, Weak<DrumsInputSystem> drums_input_system,
    Weak<SystemSounds> system_sounds, Weak<ZscfDrumSounds> drum_sounds, std::weak_ptr<vxk::timer::Timer> system_timer,
    std::weak_ptr<vxk::timer::Timer> audio_timer, Weak<PlayInfo> play_info, Weak<PerSecondCounter> step_counter,
    std::weak_ptr<const CommandLineOptions> command_line_options, BgmAdjustStarter bgm_adjust_starter) {
  auto params = std::make_shared<FastUpdateParams>();
  params->run_state = std::make_shared<vxk::RwLockEx<PlayRunState>>(PlayRunState::Stopped);
  params->config = std::move(config);
  params->key_config = std::move(key_config);
  params->drums_input_system = std::move(drums_input_system);
  params->system_sounds = std::move(system_sounds);
  params->drum_sounds = std::move(drum_sounds);
  params->system_timer = std::move(system_timer);
  params->audio_timer = std::move(audio_timer);
  params->play_info = std::move(play_info);
  params->step_counter = std::move(step_counter);
  params->command_line_options = std::move(command_line_options);
  params->bgm_adjust_starter = std::move(bgm_adjust_starter);
  return params;
}

bool FastUpdateParams::is_viewer_play() const {
  const auto options = vxk::upgrade_weak_or_panic(command_line_options);
  return options->再生開始 || options->再生停止;
}

TimerRef current_play_timer(const FastUpdateParams& params, const ConfigBody& config) {
  return vxk::upgrade_weak_or_panic(
      zorvan_core::stored::config::chosen_timer(config.TimerType, params.system_timer, params.audio_timer));
}

TimerRef current_play_timer(const FastUpdateParams& params) {
  const auto config = vxk::upgrade_weak_or_panic(params.config);
  return current_play_timer(params, *config->read());
}

StepResult fast_update_step(FastUpdateContext& context) {
  const FastUpdateParams& params = *context.params;
  const bool viewer_play = params.is_viewer_play();

  // The drums input system comes before `Config` in every path of this thread.
  StepInput input;
  {
    const auto drums_lock = vxk::upgrade_weak_or_panic(params.drums_input_system);
    input = copy_input(*drums_lock->read());
  }

  const auto config_lock = vxk::upgrade_weak_or_panic(params.config);
  const auto play_info_lock = vxk::upgrade_weak_or_panic(params.play_info);
  std::optional<double> new_scroll_speed;
  StepResult outcome = StepResult::Continue;
  {
    const auto config = config_lock->read();
    const TimerRef timer = current_play_timer(params, *config);
    const double now = timer->elapsed();
    vxk::upgrade_weak_or_panic(params.step_counter)->write()->count();

    const auto play_info_guard = play_info_lock->read();
    // The parts of `PlayInfo` carry their own locks; the outer read lock only keeps the record in place.
    PlayInfo& play_info = const_cast<PlayInfo&>(*play_info_guard);
    if (!play_info.zscf_score) vxk::panic("バグ: ZSCF譜面が None だぞ！");
    const auto chart = play_info.zscf_score->read();
    auto index = play_info.first_chip_index.write();
    const std::int32_t first = *index;
    const auto chip_count = static_cast<std::int32_t>(std::min<std::size_t>(chart->chips.size(), INT32_MAX));
    if (first >= chip_count) {
      *index = -1;
      return StepResult::Finished;
    }
    if (first < 0) return StepResult::Continue;

    auto states = play_info.chip_play_states.write();
    auto result = play_info.play_result.write();
    Step step{context,
              params,
              *config,
              play_info,
              chart->chips,
              *states,
              *result,
              timer,
              viewer_play,
              now,
              *play_info.scroll_speed.read(),
              *play_info.level.read(),
              first,
              std::nullopt};

    chip_pass(step);

    context.send(play_event::HiHatPosition{static_cast<float>(input.hihat_pedal_position)});
    handle_drum_events(step, input.drum_events);

    if (cancel_requested(step, input)) {
      outcome = StepResult::Cancelled;
    } else {
      run_commands(step, input);
      *index = advanced_index(step);
    }
    new_scroll_speed = step.new_scroll_speed;
  }
  if (new_scroll_speed) config_lock->write()->ScrollSpeed = *new_scroll_speed;
  return outcome;
}

}  // namespace zorvan_core::fast_update
