#pragma once
// What one play step holds: the locks it takes once at its start, in the fixed order, and the values it
// resolves once (the play clock, the scroll factor, the skill factor, the sound-time correction). The
// actions, the hit handling and the commands work through it, so no lock is taken twice within a step.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/fast_update/fast_update.hpp>

namespace zorvan_core::fast_update {

using zorvan_core::判定種別;
using zorvan_core::表示レーン種別;
using zorvan_core::play_info::ChipPlayState;
using zorvan_core::play_result::PlayResult;
using zorvan_core::stored::config::HitAttribute;
using zorvan_core::stored::config::InputDisplayAttribute;
using zscformat::score::Chip;
using ChipStates = std::unordered_map<std::uint64_t, ChipPlayState>;

/// The drum input of the iteration, copied once at the start of the step.
struct StepInput {
  std::vector<DrumInputEvent> drum_events;
  double hihat_pedal_position = 0.0;
  bool cancel = false;
  bool up = false;
  bool down = false;
  bool shift_held = false;
  /// The first pressed drum event of each pad command.
  bool pause_resume = false;
  bool seek_forward = false;
  bool seek_backward = false;
  bool loop_start = false;
  bool loop_end = false;
  bool move_loop_start = false;
};

struct Step {
  FastUpdateContext& context;
  const FastUpdateParams& params;
  const ConfigBody& config;
  // Held under the step's read lock of `PlayInfo`; its parts carry their own locks.
  PlayInfo& play_info;
  std::span<const Chip> chips;
  ChipStates& states;
  PlayResult& result;
  TimerRef timer;
  bool viewer_play = false;
  double now = 0.0;
  double scroll_factor = 1.0;
  double skill_factor = 0.0;
  /// First-visible index as the step found it.
  std::int32_t first_index = 0;
  /// Change of `Config` `ScrollSpeed` asked for by the keys, written once the step has let `Config` go.
  std::optional<double> new_scroll_speed;

  /// Chip time less the output latency plus the chart's BGM adjustment.
  double corrected_time(double chip_time);
  ChipPlayState& state_of(const Chip& chip) const;
  const InputDisplayAttribute& input_display_attribute(std::int32_t kind) const;
  const HitAttribute& hit_attribute(std::int32_t kind) const;
  /// Viewer play, or the chip's input lane is played automatically.
  bool is_automatic(const InputDisplayAttribute& attribute) const;

  /// The sound-time correction, read on first use.
  std::optional<double> correction = std::nullopt;
};

// --- judgement, sound and flash actions ---
/// `MaxRange[Ok]`: the widest window, the reach of the chip pass and of a hit.
double judge_window_ok(const ConfigBody& config);
判定種別 judge_by_time_difference(const ConfigBody& config, double time_difference);
void record_judgement(Step& step, ChipPlayState& state, const Chip& chip, 判定種別 judgement, 表示レーン種別 lane,
                      double time_difference);
/// `since_due`: how long ago on the play clock a sound was due (its start on the output follows from it): a
/// chip's moment, or a hit's own stamp, whose sound starts whole even when the press was seen late (`late`).
void play_chip(Step& step, ChipPlayState& state, std::int32_t kind, std::int32_t value, float volume, bool force,
               std::optional<double> since_due, bool check,
               vxk::audio::LateStart late = vxk::audio::LateStart::CatchUp);
void play_chip_sound(Step& step, std::int32_t kind, std::int32_t wav, bool choke, std::uint8_t group, float volume,
                     std::optional<double> since_due, vxk::audio::LateStart late = vxk::audio::LateStart::CatchUp);
/// How long ago on the play clock the press was stamped (0 for a stamp ahead of the clock). The raw stamp: the
/// hit sound follows the real hit, whatever the input correction.
double since_press(const Step& step, const DrumInputEvent& event);
/// The play's input correction in seconds; 0 when it is not finite.
double input_correction(const FastUpdateParams& params);
/// How much longer than the setting the output's delay is now (seconds, never below 0).
double play_widening(const FastUpdateParams& params);
/// The moment a hit is judged and matched to a chip at: its stamp less the input correction.
double judged_time(const Step& step, const DrumInputEvent& event);
bool is_hit_sound_enabled(Step& step, bool hit_sound, bool check);
void flash_lane(Step& step, ChipPlayState& state, const Chip& chip, const InputDisplayAttribute& attribute,
                float volume, bool unjudged, bool check);

// --- hit judgement ---
void handle_drum_events(Step& step, std::span<const DrumInputEvent> events);
std::optional<Chip> find_hit_chip(Step& step, double event_time, vxk::input::DrumsInputType type);
void handle_hit(Step& step, ChipPlayState& state, const DrumInputEvent& event, const Chip& chip);
void handle_empty_hit(Step& step, const DrumInputEvent& event);

// --- play commands ---
/// ESC: true when the play is to be cancelled.
bool cancel_requested(Step& step, const StepInput& input);
void run_commands(Step& step, const StepInput& input);
void adjust_bgm(Step& step, double delta);
void toggle_pause(Step& step);
void seek_forward(Step& step);
void seek_backward(Step& step);

}  // namespace zorvan_core::fast_update
