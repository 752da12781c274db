// The few things the chip pass and the hit handling do to a chip: judge a time difference, record a
// judgement, sound the chip and flash its lane.
#include <algorithm>
#include <cmath>

#include <vxk/src/core/panic.hpp>

#include "fast_update/step_scope.hpp"

namespace zorvan_core::fast_update {

using zscformat::score::ChipKind;

namespace {

// The `wav_id` with which a Marker chip sends play back to the loop section; `flash_lane` acts on
// it. It lies just below the metronome marks 4 to 6.
constexpr std::int32_t kLoopReturnMark = 3;

// The default argument is evaluated where the call stands, so the panic names the lookup that
// failed and not this helper.
[[noreturn]] void missing_key(std::source_location loc = std::source_location::current()) {
  vxk::panic("no entry found for key", loc);
}

double window_of(const ConfigBody& config, 判定種別 kind) {
  const auto found = config.MaxRange.find(kind);
  if (found == config.MaxRange.end()) missing_key();
  return found->second;
}

bool is_metronome_mark(std::int32_t value) { return value >= 4 && value <= 6; }

}  // namespace

// Moves a chip's time by the output latency, the widening and the score's adjustment, all brought
// to seconds. A latency of 20, a widening of 0.005 and an adjustment of 10 give -0.020 - 0.005 +
// 0.010 = -0.015, so a chip at 2.0 comes out at 1.985.
double Step::corrected_time(double chip_time) {
  if (!correction) {
    // Read once per step: the BGM adjustment only changes after the chip pass, through the keys.
    if (!play_info.current_score) vxk::panic("バグ: current_score がありません。");
    const auto score = vxk::upgrade_weak_or_panic(*play_info.current_score);
    const double adjust = score->read()->score.BGMAdjust;
    const double widening = play_widening(params);
    correction = -static_cast<double>(config.AudioOutput.TotalLatency) / 1000.0 - widening + adjust / 1000.0;
  }
  return chip_time + *correction;
}

// The entry must already exist: a chip without one panics instead of getting a fresh state. The
// caller gets a reference and changes the stored state through it.
ChipPlayState& Step::state_of(const Chip& chip) const {
  const auto found = states.find(chip.id);
  if (found == states.end()) missing_key();
  return found->second;
}

const InputDisplayAttribute& Step::input_display_attribute(std::int32_t kind) const {
  const auto* attribute = config.input_display_attribute_of(static_cast<std::uint32_t>(kind));
  if (attribute == nullptr) missing_key();
  return *attribute;
}

const HitAttribute& Step::hit_attribute(std::int32_t kind) const {
  const auto* attribute = config.hit_attribute_of(static_cast<std::uint32_t>(kind));
  if (attribute == nullptr) missing_key();
  return *attribute;
}

// In viewer play every chip is automatic, whatever the auto-play setting says.
bool Step::is_automatic(const InputDisplayAttribute& attribute) const {
  return viewer_play || config.auto_play(attribute.auto_play);
}

判定種別 judge_by_time_difference(const ConfigBody& config, double time_difference) {
  const double a = std::abs(time_difference);
  if (a <= window_of(config, 判定種別::Perfect)) return 判定種別::Perfect;
  if (a <= window_of(config, 判定種別::Great)) return 判定種別::Great;
  if (a <= window_of(config, 判定種別::Good)) return 判定種別::Good;
  if (a <= window_of(config, 判定種別::Ok)) return config.JudgeOkAsMiss ? 判定種別::Miss : 判定種別::Ok;
  return 判定種別::Miss;
}

void record_judgement(Step& step, ChipPlayState& state, const Chip& chip, 判定種別 judgement, 表示レーン種別 lane,
                      double time_difference) {
  // Set before the Marker check, so markers count as judged too but reach neither the play stage
  // nor the result.
  state.judged = true;
  if (chip.kind == ChipKind::Marker) return;
  step.context.send(
      play_event::Judgement{time_difference, static_cast<std::uint8_t>(lane), static_cast<std::uint8_t>(judgement)});
  step.result.add_hit(step.skill_factor, step.config, chip, judgement, time_difference);
}

void play_chip(Step& step, ChipPlayState& state, std::int32_t kind, std::int32_t value, float volume, bool force,
               std::optional<double> since_due, bool check, vxk::audio::LateStart late) {
  // Set ahead of every early return, so a chip that stays silent, through a setting or an unknown
  // marker value, still counts as played.
  state.played = true;
  if (static_cast<ChipKind>(kind) == ChipKind::BGV) {
    if (step.config.BackgroundMovie != zorvan_core::stored::config::BackgroundMovieType::Off ||
        step.config.ShowMovieWindow) {
      step.context.send(play_event::MovieStart{value});
    }
    return;
  }
  if (static_cast<ChipKind>(kind) == ChipKind::Marker) {
    if (!is_metronome_mark(value)) return;
    using zorvan_core::sound::SystemSoundType;
    const auto sound = value == 4   ? SystemSoundType::メトロノーム_高音
                       : value == 5 ? SystemSoundType::メトロノーム_中音
                                    : SystemSoundType::メトロノーム_低音;
    vxk::upgrade_weak_or_panic(step.params.system_sounds)->write()->play(sound);
    return;
  }
  const auto& input = step.input_display_attribute(kind);
  const auto& hit = step.hit_attribute(kind);
  // Only drum chips can be muted here, and `force` overrides the muting; other kinds go on to
  // sound regardless.
  if (input.drum != 0 && !force && !is_hit_sound_enabled(step, step.config.DrumSound, check)) return;
  play_chip_sound(step, kind, value, hit.stop_group != 0, hit.sound_group, volume, since_due, late);
}

// Seconds from the press to now: a press at 5.000 read at 5.012 gives 0.012. A press stamped later
// than the clock, or a value that is not finite, gives 0.
double since_press(const Step& step, const DrumInputEvent& event) {
  const double since = step.timer->elapsed() - event.input_event.time;
  return std::isfinite(since) ? std::max(0.0, since) : 0.0;
}

// The relaxed load suffices as the value is used by itself and orders no other memory. Negative
// and non-finite values become 0.
double play_widening(const FastUpdateParams& params) {
  const double widening = params.output_widening.load(std::memory_order_relaxed);
  return std::isfinite(widening) ? std::max(0.0, widening) : 0.0;
}

// Unlike the widening this keeps its sign, so a negative correction passes through.
double input_correction(const FastUpdateParams& params) {
  const double correction = params.input_correction.load(std::memory_order_relaxed);
  return std::isfinite(correction) ? correction : 0.0;
}

// A positive correction makes the press count as earlier: 5.0 with 0.01 is judged at 4.99.
double judged_time(const Step& step, const DrumInputEvent& event) {
  return event.input_event.time - input_correction(step.params);
}

// A non-zero `wav` picks one of the chart's sounds by its number; 0 falls back to the drum sound
// for the chip's kind. Only the drum sounds are told when `since_due` is absent.
void play_chip_sound(Step& step, std::int32_t kind, std::int32_t wav, bool choke, std::uint8_t group, float volume,
                     std::optional<double> since_due, vxk::audio::LateStart late) {
  if (wav != 0) {
    // The chart's sounds take the time since the due moment as their start (0: with the next buffer).
    step.play_info.wav_manager.write()->play(static_cast<std::uint32_t>(wav), choke, group, volume,
                                             since_due.value_or(0.0), late);
  } else {
    vxk::upgrade_weak_or_panic(step.params.drum_sounds)
        ->write()
        ->play(static_cast<std::uint32_t>(kind), choke, group, volume, since_due, late);
  }
}

// In viewer play the viewer's option alone decides, and absent options mean silence. Otherwise
// `hit_sound` counts only when `check` is set; without it the sound is on.
bool is_hit_sound_enabled(Step& step, bool hit_sound, bool check) {
  if (step.viewer_play) {
    const auto options = step.play_info.viewer_options.read();
    return options->has_value() && (*options)->ドラム音を発声する;
  }
  return check ? hit_sound : true;
}

void flash_lane(Step& step, ChipPlayState& state, const Chip& chip, const InputDisplayAttribute& attribute,
                float volume, bool unjudged, bool check) {
  // Metronome marks and the loop mark return before `judged` is set and send no lane hit.
  if (chip.kind == ChipKind::Marker && is_metronome_mark(chip.wav_id)) return;
  if (chip.kind == ChipKind::Marker && chip.wav_id == kLoopReturnMark) {
    if (!step.play_info.current_score) return;
    const auto score = vxk::upgrade_weak_or_panic(*step.play_info.current_score);
    const auto section = score->read()->loop_section;
    if (section.off) return;
    // Goes to the bar before the section's start, so a start of 5 queues 4 and a start of 0 queues
    // -1.
    const std::int32_t bar = section.start > 0 ? section.start - 1 : -1;
    step.context.move_list.write()->push_back(MoveRequest{bar, true});
    return;
  }
  state.judged = true;

  bool in_fill_in = false;
  bool success = false;
  {
    // A write lock, since `marked` may be set below. It is held while the end chips and the system
    // sounds are locked in turn, so code taking these together must keep that order.
    auto sections = step.play_info.fill_in_sections.write();
    const auto section = std::find_if(sections->begin(), sections->end(),
                                      [&](const auto& s) { return s.start <= chip.time && chip.time <= s.end; });
    if (step.config.EnableFillInEffect) {
      in_fill_in = section != sections->end();
      {
        const auto ends = step.play_info.fill_in_end_chips.read();
        // Success takes both an end chip of a fill-in and a combo still running.
        success = std::find(ends->begin(), ends->end(), chip.id) != ends->end() && step.result.combo != 0;
      }
      // `in_fill_in` is tested first because `section` may be the end iterator, which must not be
      // dereferenced. `marked` limits the cheer to once for each section, and it is set only when
      // the cheer was really played. A muted cheer still reports success in the event.
      bool sound = in_fill_in && !section->marked && success;
      if (sound && step.viewer_play) sound = is_hit_sound_enabled(step, step.config.DrumSound, check);
      if (sound) {
        vxk::upgrade_weak_or_panic(step.params.system_sounds)->write()->play(zorvan_core::sound::SystemSoundType::歓声);
        section->marked = true;
      }
    }
  }
  step.context.send(play_event::LaneHit{
      volume, static_cast<std::uint8_t>(attribute.display_lane), static_cast<std::uint8_t>(unjudged ? 1 : 0),
      static_cast<std::uint8_t>(in_fill_in ? 1 : 0), static_cast<std::uint8_t>(success ? 1 : 0)});
}

}  // namespace zorvan_core::fast_update
