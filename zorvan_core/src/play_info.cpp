/*
 * Holds the state of a play: the chart, the sound and movie managers, the result, each chip's play
 * state and the tables derived from the chart's chips. The build methods fill those tables, after
 * which `fill_in_progress` and `bar_number_at` answer questions about a moment from them, and
 * `for_each_visible_chip` pairs chips with their state and scroll figures for a caller. Tables and
 * managers sit behind locks of their own, taken only around their use. How a chip shows and reacts
 * is looked up in the config, where a missing entry panics. `reset` empties the state for reuse,
 * while after `dispose` both of them panic.
 */
#include "play_info.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan_core::play_info {

namespace {

using song_and_score::AviManager;
using song_and_score::WavManager;
using stored::config::ChipKey;
using stored::config::HitAttribute;
using stored::config::InputDisplayAttribute;
using stored::config::Reaction;
using zscformat::score::ChipKind;

// The placement comes from the config passed in, so the same kind can give another key, and with
// it other attributes, once that setting changes.
ChipKey key_of(const ConfigBody& config, std::int32_t kind) {
  const auto k = static_cast<std::uint32_t>(kind);
  return ChipKey{k, config.chip_placement_value(k)};
}

// Two lookups, play mode and then chip key. The reference points into `config`, so a caller that
// reads it under a lock must keep the lock while using the result.
const InputDisplayAttribute& input_display_attribute(const ConfigBody& config, std::int32_t kind) {
  const auto mode = config.InputDisplayAttributeMap.find(config.PlayMode);
  if (mode == config.InputDisplayAttributeMap.end()) vxk::panic("バグ: 入力表示属性の取得に失敗したぞ！");
  const auto attr = mode->second.find(key_of(config, kind));
  if (attr == mode->second.end()) vxk::panic("バグ: 入力表示属性の取得に失敗したぞ！");
  return attr->second;
}

const HitAttribute& hit_attribute(const ConfigBody& config, std::int32_t kind, std::string_view no_mode,
                                  std::string_view no_key) {
  const auto mode = config.HitAttributeMap.find(config.PlayMode);
  if (mode == config.HitAttributeMap.end()) vxk::panic(no_mode);
  const auto attr = mode->second.find(key_of(config, kind));
  if (attr == mode->second.end()) vxk::panic(no_key);
  return attr->second;
}

/// The display a reaction leaves: its hide flag clears it.
std::uint8_t display_after(const Reaction& reaction, std::uint8_t display) { return reaction.hide != 0 ? 0 : display; }

}  // namespace

// ---- Chip play state ----

ChipPlayState ChipPlayState::new_(const ConfigBody& config, std::int32_t kind) {
  ChipPlayState state{kind, 1, false, false};
  state.reset(config);
  return state;
}

// Returns the chip to its unplayed state under the current config; `kind` stays, since the lookup
// depends on it.
void ChipPlayState::reset(const ConfigBody& config) {
  display = input_display_attribute(config, kind).shown;
  judged = false;
  played = false;
}

// Gives the chip the state it would have had if play had gone past it, without judging or sounding
// it. The lane's auto-play setting picks the reaction: on a manual lane whose
// `manual_reaction.hide` is 1 the display becomes 0, and with `hide` 0 it becomes the configured
// `shown` value, whatever it was before.
void ChipPlayState::mark_passed(const ConfigBody& config) {
  const auto lane = input_display_attribute(config, kind).auto_play;
  const auto& hit =
      hit_attribute(config, kind, "バグ: ヒット属性の取得に失敗したぞ！", "バグ: ヒット属性の取得に失敗したぞ！");
  const auto on = config.AutoPlay.find(lane);
  if (on == config.AutoPlay.end()) vxk::panic("バグ: Config::AutoPlay にないキーが指定されたぞ！");
  display =
      display_after(on->second ? hit.auto_reaction : hit.manual_reaction, input_display_attribute(config, kind).shown);
  judged = true;
  played = true;
}

// ---- Record ----

PlayInfo::PlayInfo(const std::shared_ptr<vxk::audio::AudioSystem>& audio)
    : audio_system(audio),
      wav_manager(audio),
      avi_manager(AviManager::new_()),
      play_result(play_result::PlayResult::default_()) {}

void PlayInfo::check_disposed() const {
  if (disposed) vxk::panic_disposed();
}

// The movies are handed back rather than disposed of here, so that the caller can release them
// after letting go of the lock on the whole record.
AviManager::TakenMovies PlayInfo::reset() {
  check_disposed();
  AviManager::TakenMovies movies = avi_manager.write()->take_all();
  *level.write() = 0.0;
  current_song.reset();
  current_score.reset();
  viewer_score.reset();
  zscf_score.reset();
  *score_length.write() = vxk::Duration{};
  *play_speed.write() = 1.0;
  {
    // The new manager needs a live audio system; the weak reference is upgraded before the old
    // manager is replaced.
    const auto audio = vxk::upgrade_weak_or_panic(audio_system);
    *wav_manager.write() = WavManager(audio);
  }
  *play_result.write() = play_result::PlayResult::default_();
  stored_count_maps.write()->reset();
  fill_in_sections.write()->clear();
  fill_in_end_chips.write()->clear();
  chip_times.write()->clear();
  chip_segments.write()->clear();
  segment_chips.write()->clear();
  bar_start_times.write()->clear();
  *play_start_position.write() = 0.0;
  *first_chip_index.write() = -1;
  // With the first index at -1 and no states left, `for_each_visible_chip` visits nothing until a
  // new chart is set up.
  chip_play_states.write()->clear();
  *scroll_speed.write() = 1.0;
  return movies;
}

void reset_play_info(vxk::RwLockEx<PlayInfo>& shared, song_and_score::MovieJobs& movie_jobs) {
  // The write lock is a temporary of this statement and is gone before the job is posted. The
  // shared pointer keeps the movies alive until the job has run.
  auto movies = std::make_shared<AviManager::TakenMovies>(shared.write()->reset());
  if (movies->empty()) return;
  movie_jobs.post("動画の解放", [movies] { AviManager::dispose_taken(*movies); });
}

void PlayInfo::dispose() {
  check_disposed();
  current_song.reset();
  current_score.reset();
  zscf_score.reset();
  if (viewer_score) viewer_score->write()->dispose();
  avi_manager.write()->dispose();
  // Set last; from here on a second `dispose` or a `reset` panics in `check_disposed`.
  disposed = true;
}

// Gives the share of the first section containing `t`, both ends included, or -1 outside all of
// them. A section from 9.9 to 11.9 gives 0.5 at 10.9.
double PlayInfo::fill_in_progress(double t) const {
  const auto sections = fill_in_sections.read();
  for (const auto& s : *sections) {
    if (s.start <= t && t <= s.end) return (t - s.start) / (s.end - s.start);
  }
  return -1.0;
}

// Finds the bar whose start is at or before `t` and whose successor starts after it. With bars -1,
// 0 and 1 starting at 0, 2 and 4 seconds, 2.5 gives {true, 0}. The last bar has no successor, so
// 5.0 gives {false, 1}; a time before bar -1 also gives false with the last bar.
std::pair<bool, std::int32_t> PlayInfo::bar_number_at(double t) const {
  const auto bars = bar_start_times.read();
  if (bars->empty()) vxk::panic("バグ: 小節の開始時刻がありません。");
  std::int32_t last = -1;
  for (const auto& [bar, start] : *bars) last = std::max(last, bar);
  // No real time reaches this value, so the first pass cannot match and only records the start of
  // bar -1.
  double previous = DBL_MAX;
  for (std::int32_t b = -1; b <= last; ++b) {
    const auto it = bars->find(b);
    // Bar numbers must run without a gap from -1 to the last one.
    if (it == bars->end()) vxk::panic("バグ: 小節の開始時刻が欠けています。");
    const double s = it->second;
    if (previous <= t && t < s) return {true, b - 1};
    previous = s;
  }
  return {false, last};
}

namespace {

/// `t` less the output latency and plus the chart's BGM adjustment (both in milliseconds).
double corrected_by(double t, std::uint32_t latency_ms, double adjust_ms) {
  // For example, 10.0 s with a latency of 50 ms and an adjustment of 20 ms gives 9.97 s.
  return t - static_cast<double>(latency_ms) / 1000.0 + adjust_ms / 1000.0;
}

/// A chip's scroll information at `now`, given the scroll speed and its corrected time.
ChipScrollInfo scroll_info(const Chip& chip, double now, double speed, double corrected) {
  // Negative while the chip is still to come, which makes its offset negative too and places it
  // above the hit line.
  const double elapsed = now - chip.time;
  return ChipScrollInfo{elapsed, elapsed, now - corrected, PlayInfo::kScrollPixelsPerSecond * elapsed * speed};
}

}  // namespace

double PlayInfo::corrected_time(const ConfigBody& config, double t) const {
  return corrected_by(t, config.AudioOutput.TotalLatency, bgm_adjust());
}

// Needs `current_score` to be set and its score still alive; otherwise it panics.
double PlayInfo::bgm_adjust() const {
  if (!current_score) vxk::panic("バグ: current_score がありません。");
  const auto score = vxk::upgrade_weak_or_panic(*current_score);
  return score->read()->score.BGMAdjust;
}

ChipScrollInfo PlayInfo::chip_scroll_offset(const Chip& chip, double now, const ConfigBody& config) const {
  const double speed = *scroll_speed.read();
  return scroll_info(chip, now, speed, corrected_time(config, chip.time));
}

void PlayInfo::for_each_visible_chip(
    double now, const ConfigBody& config,
    const std::function<void(const Chip&, ChipPlayState&, const ChipScrollInfo&)>& action) {
  if (!zscf_score) return;
  // Read only: the play thread reads the chart on every step, and a screen full of chips takes a while.
  const auto chart = zscf_score->read();
  const std::int32_t first = *first_chip_index.read();
  if (first < 0 || static_cast<std::size_t>(first) >= chart->chips.size()) return;
  // What `chip_scroll_offset` reads under locks, read once for the screenful: the same figures for every chip
  // of one frame.
  const double speed = *scroll_speed.read();
  // Panics without `current_score`, so a chart with a valid first index must have its score set as
  // well.
  const double adjust = bgm_adjust();
  for (std::size_t i = static_cast<std::size_t>(first); i < chart->chips.size(); ++i) {
    const Chip& chip = chart->chips[i];
    const auto info = scroll_info(chip, now, speed, corrected_by(chip.time, config.AudioOutput.TotalLatency, adjust));
    // Chips are in time order, so once one lies more than 40 pixels above the top edge, the later
    // ones lie at least as far up and the loop can end.
    if (info.offset_y + kHitLineY < -40.0) break;
    // Taken anew for each chip, so other threads can get at the states between two chips. It is
    // held while `action` runs, so `action` must not lock the states itself.
    auto states = chip_play_states.write();
    const auto it = states->find(chip.id);
    if (it != states->end()) action(chip, it->second, info);
  }
}

// ---- Builders ----

void PlayInfo::build_fill_in_sections(const vxk::RwLockEx<Config>& config, std::span<const Chip> chips) {
  {
    auto sections = fill_in_sections.write();
    sections->clear();
    bool open = false;
    double start = 0.0;
    for (const auto& chip : chips) {
      // A second start inside an open section is ignored, as is an end without a start. The
      // section opens 0.1 s before its start chip.
      if (chip.kind == ChipKind::FillInStart && !open) {
        start = chip.time - 0.1;
        open = true;
      } else if (chip.kind == ChipKind::FillInEnd && open) {
        sections->push_back({start, chip.time, false});
        open = false;
      }
    }
    // A section never closed runs to the last chip of the chart.
    if (open && !chips.empty()) sections->push_back({start, chips.back().time, false});
  }
  // The block above has released its write lock on the same table, which this read lock needs.
  const auto sections = fill_in_sections.read();
  auto ends = fill_in_end_chips.write();
  ends->clear();
  for (const auto& section : *sections) {
    // The chips around the section's end are those from 0.1 s before it to 0.1 s after: 9.9 to
    // 10.1 for an end at 10.0. The binary search relies on the chips being sorted by time.
    const double target = section.end - 0.1;
    auto u = static_cast<std::size_t>(
        std::upper_bound(chips.begin(), chips.end(), target, [](double v, const Chip& c) { return v < c.time; }) -
        chips.begin());
    if (u > 0 && chips[u - 1].time == target) u -= 1;  // the last chip at exactly that time
    for (std::size_t i = u; i < chips.size(); ++i) {
      const Chip& chip = chips[i];
      if (chip.time > section.end + 0.1) break;
      if (chip.kind == ChipKind::FillInEnd) continue;
      const auto cfg = config.read();
      const auto& hit = hit_attribute(*cfg, static_cast<std::int32_t>(chip.kind),
                                      "バグ: ヒット属性マップに登録されていないプレイモードがあるぞ！",
                                      "バグ: ヒット属性に未登録のチップ種別と配置があるぞ！");
      // Only chips that can be judged or that belong to a sound group count; bar lines and the
      // like would have neither.
      if (hit.auto_reaction.judge != 0 || hit.manual_reaction.judge != 0 || hit.sound_group != 0) {
        ends->push_back(chip.id);
      }
    }
  }
}

void PlayInfo::build_count_map_segments(const vxk::RwLockEx<Config>& config, std::span<const Chip> chips,
                                        std::uint32_t segments) {
  {
    auto map = chip_segments.write();
    map->clear();
    if (chips.empty()) return;
    const double last = chips.back().time;
    const double n = segments;
    const auto cfg = config.read();
    for (const auto& chip : chips) {
      const auto& hit =
          hit_attribute(*cfg, static_cast<std::int32_t>(chip.kind), "no entry found for key", "no entry found for key");
      // Only chips judged when played by hand get a segment, whatever the auto-play settings are.
      if (hit.manual_reaction.judge == 0) continue;
      // The argument order matters: when all times are 0 the division gives NaN, and `std::max`
      // with 0.0 first then returns 0.0.
      const double position = std::floor(std::min(4294967295.0, std::max(0.0, chip.time / last * n)));
      // A chip at the very end would fall one past the last segment: with 64 segments and a last
      // time of 120 s, 60 s gives 32, while 120 s gives 64 and is held to 63.
      const auto segment = std::min(segments == 0 ? 0u : segments - 1, vxk::sat_cast<std::uint32_t>(position));
      (*map)[chip.id] = segment;
    }
  }
  const auto map = chip_segments.read();
  auto lists = segment_chips.write();
  lists->clear();
  // The inverse table, from each segment to the ids of its chips; segments without a judged chip
  // get no entry.
  for (const auto& [id, segment] : *map) (*lists)[segment].push_back(id);
}

void PlayInfo::build_chip_time_map(std::span<const Chip> chips) {
  auto times = chip_times.write();
  times->clear();
  for (const auto& chip : chips) {
    vxk::Duration d;
    // A time that a `Duration` cannot hold is stored as zero, so each chip still has an entry.
    if (!vxk::Duration::try_from_secs_f64(chip.time, d)) d = vxk::Duration{};
    (*times)[chip.id] = d;
  }
}

void PlayInfo::build_bar_start_map(std::span<const Chip> chips) {
  auto bars = bar_start_times.write();
  for (const auto& chip : chips) {
    // When several bar chips carry the same number, the last one in the list sets the start.
    if (chip.kind == ChipKind::BarStart) (*bars)[chip.bar] = chip.time;
  }
}

}  // namespace zorvan_core::play_info
