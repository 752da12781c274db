// The play commands read from the iteration's input: ESC, scroll speed, BGM adjustment, pause, seeks and the
// loop section. Moves to a bar are only queued here; the thread loop passes them on to the play stage.
#include <algorithm>
#include <cmath>
#include <limits>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>

#include "fast_update/step_scope.hpp"

namespace zorvan_core::fast_update {

namespace {

constexpr std::string_view kLogTarget = "zorvan_core::fast_update";
constexpr double kScrollSpeedStep = 0.25;
constexpr double kScrollSpeedMin = 0.5;
constexpr double kScrollSpeedMax = 8.0;
// In seconds; `adjust_bgm` turns it into 10 milliseconds.
constexpr double kBgmAdjustStep = 0.01;

// Returns a copy, and the read lock ends with the statement. `toggle_pause` relies on this, as it
// takes the write lock right after asking.
PlayRunState run_state(const Step& step) { return *step.params.run_state->read(); }

std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> current_score(const Step& step) {
  if (!step.play_info.current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  return vxk::upgrade_weak_or_panic(*step.play_info.current_score);
}

/// `base` + `delta` milliseconds, kept within the i32 range.
std::int32_t add_saturating(std::int32_t base, std::int32_t delta) {
  // The sum is formed in 64 bits so that it cannot overflow before the clamp: 2147483645 + 10
  // gives 2147483647.
  const std::int64_t sum = std::int64_t{base} + delta;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

/// Truncated towards zero and saturated; not a number gives 0.
std::int32_t to_i32_truncated(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because converting a double outside the i32 range is
  // undefined.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

// Finds the chip nearest to the current time, from `first_index` on, and hands its bar to
// `setter`. The score's write lock is held to the end, so the event carries the start and end just
// set.
template <class Setter>
void loop_part_key(Step& step, Setter&& setter) {
  const auto score = current_score(step);
  auto guard = score->write();
  const double now = step.timer->elapsed();
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = static_cast<std::size_t>(step.first_index); i < step.chips.size(); ++i) {
    const double distance = std::abs(step.chips[i].time - now);
    // Chips are in time order, so the search stops once the distance grows. Equal distances move
    // on to the later chip: with chips at 1.0, 2.0, 2.0 and 3.0 and the time 1.9, the second chip
    // at 2.0 wins.
    if (!best || distance <= best_distance) {
      best = i;
      best_distance = distance;
    } else {
      break;
    }
  }
  // With no chip left, nothing sounds and the section stays as it was, even if switched off.
  if (!best) return;
  vxk::upgrade_weak_or_panic(step.params.system_sounds)->write()->play(zorvan_core::sound::SystemSoundType::決定音);
  setter(guard->loop_section, step.chips[*best].bar);
  guard->loop_section.off = false;
  step.context.send(play_event::LoopSectionChanged{guard->loop_section.start, guard->loop_section.end});
}

// Resumes a paused play for the length of the command and pauses it again, so the play stage is
// sent Resumed and then Paused around it. A stopped or running play gets the command directly.
void with_clock_running(Step& step, void (*command)(Step&)) {
  if (run_state(step) == PlayRunState::Paused) {
    toggle_pause(step);
    command(step);
    toggle_pause(step);
  } else {
    command(step);
  }
}

void move_to_loop_start(Step& step) {
  const auto score = current_score(step);
  const auto section = score->read()->loop_section;
  if (!section.off && section.start >= 0) {
    step.context.move_list.write()->push_back(MoveRequest{section.start, true});
  }
}

}  // namespace

// Only reports the request and leaves stopping to the caller; viewer play ignores the key.
bool cancel_requested(Step& step, const StepInput& input) {
  if (!input.cancel || step.viewer_play) return false;
  vxk::log::info(kLogTarget, "ESC キーが押されました。演奏を中断します。");
  return true;
}

void run_commands(Step& step, const StepInput& input) {
  // Starts from a speed already changed in this step, so up and down together build on each other:
  // 8.0 stays at 8.0 on up and then drops to 7.75.
  const auto scroll_speed = [&] { return step.new_scroll_speed.value_or(step.config.ScrollSpeed); };
  if (input.up) {
    if (input.shift_held) {
      adjust_bgm(step, kBgmAdjustStep);
    } else {
      step.new_scroll_speed = std::min(scroll_speed() + kScrollSpeedStep, kScrollSpeedMax);
    }
  }
  if (input.down) {
    if (input.shift_held) {
      adjust_bgm(step, -kBgmAdjustStep);
    } else {
      step.new_scroll_speed = std::max(scroll_speed() - kScrollSpeedStep, kScrollSpeedMin);
    }
  }
  // Handled before the seeks, which therefore see the run state this key has just set.
  if (input.pause_resume) toggle_pause(step);
  if (input.seek_forward) with_clock_running(step, &seek_forward);
  if (input.seek_backward) with_clock_running(step, &seek_backward);
  if (input.loop_start) {
    loop_part_key(step, [](auto& section, std::int32_t bar) { section.set_start_part(bar); });
  }
  if (input.loop_end) {
    loop_part_key(step, [](auto& section, std::int32_t bar) { section.set_end_part(bar); });
  }
  if (input.move_loop_start) with_clock_running(step, &move_to_loop_start);
}

void adjust_bgm(Step& step, double delta) {
  const auto score = current_score(step);
  {
    // The guard's block ends before the starter is called, because storing the record takes the
    // same lock. A delta of 0.01 turns an adjustment of 20 into 30.
    auto guard = score->write();
    guard->score.BGMAdjust = add_saturating(guard->score.BGMAdjust, to_i32_truncated(1000.0 * delta));
  }
  // The record is stored on a thread of its own, which takes the score's lock itself: SQLite never runs here.
  if (step.params.bgm_adjust_starter) step.params.bgm_adjust_starter(std::optional<WeakScore>(score));
  // The sign is reversed: a larger adjustment makes chips due later, so sounds already playing are
  // moved back by as much.
  step.play_info.wav_manager.read()->seek_playing_by(-delta);
}

// The clock is stopped before the state becomes Paused and restarted only after it has become
// Playing, so it does not run while the state reads Paused. A stopped play is left alone.
void toggle_pause(Step& step) {
  switch (run_state(step)) {
    case PlayRunState::Stopped: return;
    case PlayRunState::Playing:
      step.timer->pause();
      *step.params.run_state->write() = PlayRunState::Paused;
      step.context.send(play_event::Paused{});
      return;
    case PlayRunState::Paused:
      *step.params.run_state->write() = PlayRunState::Playing;
      step.context.send(play_event::Resumed{});
      step.timer->resume();
      return;
  }
}

// Needs at least one chip, as the last one's bar is the limit: from bar 12 of 12 the request is
// for 12 again. A time for which no bar is found queues nothing.
void seek_forward(Step& step) {
  const double now = step.timer->elapsed();
  const std::int32_t last_bar = step.chips.back().bar;
  const auto [found, bar] = step.play_info.bar_number_at(now);
  if (found) step.context.move_list.write()->push_back(MoveRequest{std::min(bar + 1, last_bar), false});
}

// Does nothing once `first_index` is past the last chip. The lowest target is -1, reached from bar
// 0 and kept from there.
void seek_backward(Step& step) {
  if (static_cast<std::size_t>(step.first_index) >= step.chips.size()) return;
  const double now = step.timer->elapsed();
  const auto [found, bar] = step.play_info.bar_number_at(now);
  if (found) step.context.move_list.write()->push_back(MoveRequest{std::max(bar - 1, -1), false});
}

}  // namespace zorvan_core::fast_update
