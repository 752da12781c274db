// Drum hits: each pressed pad goes to the nearest chip within the Ok window that the pad may play, judged by
// the hit's own time stamp less the input correction; a hit without a chip still sounds (the nearest chip of
// its kind gives the sound) and lights its lane.
#include <algorithm>
#include <cmath>

#include <vxk/src/core/panic.hpp>

#include "fast_update/step_scope.hpp"

namespace zorvan_core::fast_update {

using vxk::input::DrumsInputType;
using vxk::input::InputEventType;
using vxk::input::InputState;
using zorvan_core::stored::config::ChipKey;
using zorvan_core::stored::config::PlayMode;
using zscformat::score::ChipKind;

namespace {

// A chip whose hit reaction would only hide it does not count, so neither a judged hit nor the
// sound search of an empty hit can pick it.
bool is_hittable(const HitAttribute& hit) {
  return hit.hit_reaction.report != 0 || hit.hit_reaction.sound == 1 || hit.hit_reaction.judge != 0;
}

// A candidate row matches on the pair of chip kind and the placement value the current config
// gives that kind. A row for the same kind with another placement value does not match.
bool is_candidate(const Step& step, std::span<const ChipKey> candidates, const Chip& chip) {
  const ChipKey key{static_cast<std::uint32_t>(chip.kind),
                    step.config.chip_placement_value(static_cast<std::uint32_t>(chip.kind))};
  return std::find(candidates.begin(), candidates.end(), key) != candidates.end();
}

// MIDI notes scale by velocity, so 64 gives about 0.5 and 127 gives 1.0; other devices carry no
// strength here and count as full volume.
float hit_volume(const DrumInputEvent& event) {
  return event.input_event.key.event_type == InputEventType::MidiInNote
             ? static_cast<float>(event.input_event.velocity) / 127.0f
             : 1.0f;
}

/// The nearest of the chips that `accept` lets through: on equal distance the later chip wins, and the first
/// one farther than the best ends the search. `chips_after` limits the scan to chips not beyond that time.
template <class Accept>
std::optional<std::size_t> nearest_chip(const Step& step, std::size_t from, double time, Accept&& accept,
                                        double chips_after = INFINITY) {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = from; i < step.chips.size(); ++i) {
    const Chip& chip = step.chips[i];
    // The difference is signed, so chips before `time` never end the scan here. Stopping is right
    // only because the chips are in ascending time order; with the default of infinity this test
    // never fires.
    if (chip.time - time > chips_after) break;
    // Rejected chips are passed over without ending the search, so one of another kind lying
    // closer does not hide an accepted chip behind it.
    if (!accept(chip)) continue;
    const double distance = std::abs(chip.time - time);
    // With accepted chips at 1.00, 1.10 and 1.30 and a time of 1.08, the distances 0.08, 0.02 and
    // 0.22 make 1.10 the best and stop the loop at 1.30.
    if (!best || distance <= best_distance) {
      best = i;
      best_distance = distance;
    } else {
      break;
    }
  }
  return best;
}

void hit_or_empty(Step& step, const DrumInputEvent& event) {
  const auto chip = find_hit_chip(step, judged_time(step, event), event.drums_input_type);
  if (!chip) {
    handle_empty_hit(step, event);
    return;
  }
  handle_hit(step, step.state_of(*chip), event, *chip);
}

bool is_hand_hihat(ChipKind kind) {
  return kind == ChipKind::HiHat_Open || kind == ChipKind::HiHat_HalfOpen || kind == ChipKind::HiHat_Close;
}
bool is_foot_hihat(ChipKind kind) { return kind == ChipKind::HiHat_Foot || kind == ChipKind::LeftBass; }

/// Gamers mode with cross-talk cancel: a hand hi-hat hit never takes a foot chip, nor a pedal a hand chip,
/// merely because the other kind is the only chip in reach.
void crosstalk_rule(Step& step, const DrumInputEvent& event) {
  const double window = judge_window_ok(step.config);
  const double hit_time = judged_time(step, event);
  bool hand = false;
  bool foot = false;
  for (std::size_t i = static_cast<std::size_t>(step.first_index); i < step.chips.size(); ++i) {
    const Chip& chip = step.chips[i];
    const ChipKind kind = chip.kind;
    if (!is_hand_hihat(kind) && !is_foot_hihat(kind)) continue;
    const double d = chip.time - hit_time;
    // Chips too far in the past also come out as Miss but are stepped over; just those more than
    // the window ahead end the loop.
    if (judge_by_time_difference(step.config, d) != 判定種別::Miss) {
      hand = hand || is_hand_hihat(kind);
      foot = foot || is_foot_hihat(kind);
    } else if (d > window) {
      break;
    }
  }
  // This decides only whether a search is worth making. Judged flags, auto play and the pad's
  // candidates are not looked at here, so `find_hit_chip` may still come back empty and turn the
  // press into an empty hit.
  const bool has_chip = event.drums_input_type == DrumsInputType::HiHat_Foot ? foot : hand;
  if (has_chip) {
    hit_or_empty(step, event);
  } else {
    handle_empty_hit(step, event);
  }
}

}  // namespace

void handle_drum_events(Step& step, std::span<const DrumInputEvent> events) {
  for (const auto& event : events) {
    if (event.input_event.state != InputState::Pressed) continue;
    if (event.drums_input_type == DrumsInputType::Unknown || event.drums_input_type == DrumsInputType::HiHat_Control) {
      continue;
    }
    if (event.input_event.key.event_type == InputEventType::MidiInControlChange) continue;
    if (step.config.HHFootCrosstalkCancel) {
      // A press flagged as cross-talk is dropped entirely: it gets no judgement, no sound and no
      // `EmptyHit` message.
      if (event.is_hihat_crosstalk) continue;
      const auto type = event.drums_input_type;
      if (step.config.PlayMode == PlayMode::Gamers &&
          (type == DrumsInputType::HiHat_Open || type == DrumsInputType::HiHat_Close ||
           type == DrumsInputType::HiHat_Foot)) {
        crosstalk_rule(step, event);
        // `crosstalk_rule` has already dealt with the press in either branch; falling through
        // would handle it a second time.
        continue;
      }
    }
    hit_or_empty(step, event);
  }
}

std::optional<Chip> find_hit_chip(Step& step, double event_time, DrumsInputType type) {
  // An input without a row in the candidate table (a command key such as `Find`) may play no chip.
  const auto candidates = step.config.hit_targets_of(type);
  if (candidates.empty()) return std::nullopt;
  const double window = judge_window_ok(step.config);
  const auto found = nearest_chip(
      step, static_cast<std::size_t>(step.first_index), event_time,
      [&](const Chip& chip) {
        // Tested afresh for each press, so a chip judged earlier in the step, by the chip pass for
        // instance, is no longer available.
        if (step.state_of(chip).judged) return false;
        const auto kind = static_cast<std::int32_t>(chip.kind);
        // Chips of auto-played lanes are left to the chip pass, so a player's press cannot take
        // them.
        if (step.config.auto_play(step.input_display_attribute(kind).auto_play)) return false;
        if (!is_hittable(step.hit_attribute(kind))) return false;
        const double d = event_time - chip.time;
        // Both edges belong to the window: with 0.1 s, a press exactly 0.1 s early or late still
        // counts. The limit handed to `nearest_chip` cuts off only the chips ahead, so the late
        // side has to be rejected here.
        if (d < -window || d > window) return false;
        return is_candidate(step, candidates, chip);
      },
      window);
  if (!found) return std::nullopt;
  return step.chips[*found];
}

// `state` must be the play state of `chip`, since judgement, sound and hiding are all written
// through it.
void handle_hit(Step& step, ChipPlayState& state, const DrumInputEvent& event, const Chip& chip) {
  const auto kind = static_cast<std::int32_t>(chip.kind);
  const auto& input = step.input_display_attribute(kind);
  const auto& hit = step.hit_attribute(kind);
  const float volume = hit_volume(event);
  const bool automatic = step.is_automatic(input);
  const double d = judged_time(step, event) - chip.time;
  const auto judgement = judge_by_time_difference(step.config, d);
  // A Miss neither sounds nor flashes the lane, but it is still recorded below and the chip may
  // still be hidden.
  if (judgement != 判定種別::Miss) {
    if (hit.hit_reaction.sound == 1) {
      // In Gamers mode the chart sets the loudness, in eighths (a chip volume of 6 gives 0.75);
      // otherwise the strength of the strike does.
      const float sound_volume =
          step.config.PlayMode == PlayMode::Gamers ? static_cast<float>(chip.volume) * 0.125f : volume;
      play_chip(step, state, kind, chip.wav_id, sound_volume, automatic, since_press(step, event), true,
                vxk::audio::LateStart::Whole);
    }
    if (hit.hit_reaction.report == 1) flash_lane(step, state, chip, input, volume, hit.hit_reaction.judge == 0, true);
  }
  if (hit.hit_reaction.judge != 0) {
    record_judgement(step, state, chip, judgement, input.display_lane, d);
    // Markers are judged but leave the gauge alone, as in the chip pass.
    if (chip.kind != ChipKind::Marker) step.result.add_excite_gauge(judgement);
  }
  // Only the lowest bit is cleared; other display bits keep their values.
  if (hit.hit_reaction.hide != 0) state.display &= static_cast<std::uint8_t>(~1u);
}

void handle_empty_hit(Step& step, const DrumInputEvent& event) {
  const auto lane = step.config.display_lane_of_input(event.drums_input_type);
  const float volume = hit_volume(event);
  if (is_hit_sound_enabled(step, step.config.DrumSound, true)) {
    const auto candidates = step.config.hit_targets_of(event.drums_input_type);
    // Starts at chip 0 with no time limit and ignores the judged flags, so a chip far away,
    // already played or already off the screen can lend its sound.
    const auto found =
        candidates.empty() ? std::nullopt : nearest_chip(step, 0, judged_time(step, event), [&](const Chip& chip) {
          return is_hittable(step.hit_attribute(static_cast<std::int32_t>(chip.kind))) &&
                 is_candidate(step, candidates, chip);
        });
    if (found) {
      const Chip& chip = step.chips[*found];
      const auto kind = static_cast<std::int32_t>(chip.kind);
      const auto& input = step.input_display_attribute(kind);
      const auto& hit = step.hit_attribute(kind);
      const bool automatic = step.is_automatic(input);
      // Viewer plays and automatic chips follow the automatic reaction; a player's chip follows
      // its hit reaction.
      const bool sounds = step.viewer_play ? hit.auto_reaction.sound == 1
                          : automatic      ? hit.auto_reaction.sound == 1
                                           : hit.hit_reaction.sound != 0;
      if (sounds) {
        const float sound_volume =
            step.config.PlayMode == PlayMode::Gamers ? static_cast<float>(chip.volume) * 0.125f : volume;
        // No chip state is passed, so the chip that lends its sound stays unjudged and can still
        // be hit later.
        play_chip_sound(step, kind, chip.wav_id, hit.stop_group != 0, hit.sound_group, sound_volume,
                        since_press(step, event), vxk::audio::LateStart::Whole);
      }
    }
  }
  // Sent even when hit sounds are off or no chip was found, because the lane has to light up
  // regardless.
  step.context.send(play_event::EmptyHit{volume, static_cast<std::uint8_t>(lane), 1});
}

}  // namespace zorvan_core::fast_update
