/*
 * Keeps a configuration record within usable ranges and answers what play asks of it. Loaded
 * values pass through normalize_values, which corrects them, turns the nine stored auto-play flags
 * into the AutoPlay map and builds the lookup tables that the queries read. A save goes the other
 * way: the values are validated and the map is copied back over the flags. Auto-play must
 * therefore be changed in the map, and a record must be normalised before it is saved.
 */
#include "stored/config/config_body.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>

namespace zorvan_core::stored::config {
namespace {

void note(std::vector<std::string>* repairs, std::string_view key, std::string_view from, std::string_view to) {
  if (repairs) repairs->push_back(fmt::format("{}: {} → {}", key, yaml::shown_value(from), yaml::shown_value(to)));
}

// A real passes when it is a finite number other than a negative zero, within [lo, hi]. Otherwise it is
// logged with `message` and the value, then clamped, or set to `fallback` when it is no usable number.
void check_real(std::string_view target, double& value, double lo, double hi, double fallback, std::string_view message,
                std::string_view key, std::vector<std::string>* repairs) {
  // Negative zero needs its own test because it compares equal to 0.0 and would pass a range that
  // starts there. A MasterVolume of -0.2 is usable and clamped to 0.0, while -0.0, NaN or an
  // infinity takes the fallback 0.5.
  const bool usable = std::isfinite(value) && !(value == 0.0 && std::signbit(value));
  if (usable && value >= lo && value <= hi) return;
  const std::string before = vxk::f64_text(value);
  // `message` ends with an open full-width bracket that this format string closes, so a new caller
  // must leave it open too.
  vxk::log::error(target, "{}{}）", message, before);
  value = usable ? std::clamp(value, lo, hi) : fallback;
  note(repairs, key, before, vxk::f64_text(value));
}

}  // namespace

// Each field is corrected by itself, so one bad value leaves the others as they are. The auto-play
// map and the derived tables are not touched, so a save can call this without losing changes made
// in the map.
void ConfigBody::validate_values(std::string_view target, std::vector<std::string>* repairs) {
  if (LaneOpacity > 100) {
    vxk::log::error(target, "LaneOpacity の値は 0～100 である必要があります。（指定された値: {}）", LaneOpacity);
    note(repairs, "LaneOpacity", fmt::format("{}", LaneOpacity), "100");
    LaneOpacity = 100;
  }
  check_real(target, ScrollSpeed, 0.5, 8.0, 1.0,
             "ScrollSpeend の値は 0.5～8.0 である必要があります。（指定された値: ", "ScrollSpeed", repairs);
  check_real(target, PlaySpeed, 0.01, 10.0, 1.0,
             "PlaySpeend の値は 0.01～10.0 である必要があります。（指定された値: ", "PlaySpeed", repairs);
  if (PlayerName.empty()) {
    vxk::log::error(target, "PlayerName が空です。");
    note(repairs, "PlayerName", "", "no name");
    PlayerName = "no name";
  }
  // A name longer than any screen shows is cut to its first characters, so that it is not saved back whole.
  if (const std::size_t bytes = vxk::utf8_character_prefix_bytes(PlayerName, kMaxPlayerNameCharacters);
      bytes < PlayerName.size()) {
    vxk::log::error(target, "PlayerName が長すぎるため、先頭の {} 文字にします。（{} バイト）",
                    kMaxPlayerNameCharacters, PlayerName.size());
    std::string cut = PlayerName.substr(0, bytes);
    note(repairs, "PlayerName", PlayerName, cut);
    PlayerName = std::move(cut);
  }
  check_real(target, AudioOutput.MasterVolume, 0.0, 1.0, 0.5,
             "AudioOutput.MasterVolume の値は 0.0～1.0 である必要があります。（指定された値: ",
             "AudioOutput.MasterVolume", repairs);
  if (AudioOutput.WASAPIParams.BufferDuration == 0) {
    vxk::log::error(target,
                    "AudioOutput.WASAPIParams.BufferDuration の値は 1 以上である必要があります。（指定された値: {}）",
                    AudioOutput.WASAPIParams.BufferDuration);
    note(repairs, "AudioOutput.WASAPIParams.BufferDuration", "0", "1");
    AudioOutput.WASAPIParams.BufferDuration = 1;
  }
  if (AudioOutput.ASIOParams.BufferSize < 16) {
    vxk::log::error(target,
                    "AudioOutput.ASIOParams.BufferSize の値は 16 以上である必要があります。（指定された値: {}）",
                    AudioOutput.ASIOParams.BufferSize);
    note(repairs, "AudioOutput.ASIOParams.BufferSize", fmt::format("{}", AudioOutput.ASIOParams.BufferSize), "16");
    AudioOutput.ASIOParams.BufferSize = 16;
  }
  // A window that is no number or negative would turn every hit into a Miss: it takes its default, and a
  // Miss window, which has none and is never looked up, is dropped.
  const MaxRangeMap defaults = default_max_range();
  for (auto it = MaxRange.begin(); it != MaxRange.end();) {
    const double window = it->second;
    // The sign bit test refuses -0.0 together with the negative numbers; a window of plain 0
    // stays, and so does a Miss window that passes.
    if (std::isfinite(window) && !std::signbit(window)) {
      ++it;
      continue;
    }
    const auto name = k判定種別Names[static_cast<std::size_t>(it->first)];
    vxk::log::error(target, "MaxRange.{} の値は 0 以上の有限の値である必要があります。（指定された値: {}）", name,
                    vxk::f64_text(window));
    if (auto d = defaults.find(it->first); d != defaults.end()) {
      note(repairs, fmt::format("MaxRange.{}", name), vxk::f64_text(window), vxk::f64_text(d->second));
      it->second = d->second;
      ++it;
    } else {
      note(repairs, fmt::format("MaxRange.{}", name), vxk::f64_text(window), "-");
      it = MaxRange.erase(it);
    }
  }
  // Every judgement looks its window up: one the file leaves out (a hand-edited file) takes its default.
  for (const auto& [kind, window] : defaults) {
    // emplace inserts only where the key is absent, so a window already set is not overwritten. A
    // map holding only Perfect gains Great 0.083, Good 0.0996 and Ok 0.1328; an erased Miss has no
    // default and stays out.
    if (MaxRange.emplace(kind, window).second) {
      const auto name = k判定種別Names[static_cast<std::size_t>(kind)];
      vxk::log::warn(target, "MaxRange.{} がありません。既定値 {} を使います。", name, vxk::f64_text(window));
      note(repairs, fmt::format("MaxRange.{}", name), "-", vxk::f64_text(window));
    }
  }
}

void ConfigBody::normalize_values(std::string_view target, std::vector<std::string>* repairs) {
  validate_values(target, repairs);
  // Without the clear, emplace would keep the old entries and changed flags would have no effect.
  // Anything set in the map since the last copy_auto_play_to_flags is lost here.
  AutoPlay.clear();
  // Unknown and AlwaysOn have no flag; both are fixed to true, so that after normalisation
  // is_all_auto_play depends on the nine flagged lanes alone.
  AutoPlay.emplace(AutoPlay種別::Unknown, true);
  AutoPlay.emplace(AutoPlay種別::LeftCrash, AutoPlay_LeftCrash);
  AutoPlay.emplace(AutoPlay種別::HiHat, AutoPlay_HiHat);
  AutoPlay.emplace(AutoPlay種別::LeftFoot, AutoPlay_LeftFoot);
  AutoPlay.emplace(AutoPlay種別::Snare, AutoPlay_Snare);
  AutoPlay.emplace(AutoPlay種別::Bass, AutoPlay_Bass);
  AutoPlay.emplace(AutoPlay種別::Tom1, AutoPlay_Tom1);
  AutoPlay.emplace(AutoPlay種別::Tom2, AutoPlay_Tom2);
  AutoPlay.emplace(AutoPlay種別::Tom3, AutoPlay_Tom3);
  AutoPlay.emplace(AutoPlay種別::RightCrash, AutoPlay_RightCrash);
  AutoPlay.emplace(AutoPlay種別::AlwaysOn, true);
  std::tie(InputDisplayAttributeMap, HitAttributeMap) = build_attribute_maps();
  std::tie(LaneMap, HitTargetMap) = build_input_tables();
  if (SongPath.empty()) SongPath.emplace_back("$(Exe)");
}

// Needs a filled map: on a record that was read but not yet normalised, the first lookup stops the
// program.
void ConfigBody::copy_auto_play_to_flags() {
  AutoPlay_LeftCrash = auto_play(AutoPlay種別::LeftCrash);
  AutoPlay_HiHat = auto_play(AutoPlay種別::HiHat);
  AutoPlay_LeftFoot = auto_play(AutoPlay種別::LeftFoot);
  AutoPlay_Snare = auto_play(AutoPlay種別::Snare);
  AutoPlay_Bass = auto_play(AutoPlay種別::Bass);
  AutoPlay_Tom1 = auto_play(AutoPlay種別::Tom1);
  AutoPlay_Tom2 = auto_play(AutoPlay種別::Tom2);
  AutoPlay_Tom3 = auto_play(AutoPlay種別::Tom3);
  AutoPlay_RightCrash = auto_play(AutoPlay種別::RightCrash);
}

bool ConfigBody::is_all_auto_play() const {
  for (const auto& [kind, on] : AutoPlay) {
    if (!on) return false;
  }
  return true;
}

bool ConfigBody::auto_play(AutoPlay種別 kind) const {
  auto it = AutoPlay.find(kind);
  if (it == AutoPlay.end()) {
    vxk::panic(fmt::format("バグ: Config::AutoPlay に AutoPlay種別 {} がないぞ！", static_cast<int>(kind)));
  }
  return it->second;
}

// Worked out anew on each call, so a changed RideLeft, ChinaLeft or SplashLeft counts from the
// next lookup on without rebuilding the tables.
ChipPlacement ConfigBody::chip_placement_value(std::uint32_t chip_kind) const noexcept {
  return chip_placement_of(chip_kind, PlacementFlags{RideLeft, ChinaLeft, SplashLeft});
}

// Looks up the play mode first, then the kind together with its current placement. The pointer
// leads into the record's own table, so it must not be kept across normalize_values, which
// replaces the tables.
const InputDisplayAttribute* ConfigBody::input_display_attribute_of(std::uint32_t chip_kind) const {
  auto mode = InputDisplayAttributeMap.find(PlayMode);
  if (mode == InputDisplayAttributeMap.end()) return nullptr;
  auto row = mode->second.find(ChipKey{chip_kind, chip_placement_value(chip_kind)});
  return row == mode->second.end() ? nullptr : &row->second;
}

const HitAttribute* ConfigBody::hit_attribute_of(std::uint32_t chip_kind) const {
  auto mode = HitAttributeMap.find(PlayMode);
  if (mode == HitAttributeMap.end()) return nullptr;
  auto row = mode->second.find(ChipKey{chip_kind, chip_placement_value(chip_kind)});
  return row == mode->second.end() ? nullptr : &row->second;
}

// CymbalFree picks the table, 0 when on and 1 when off, and the input's placement is part of the
// row's key. The span must not be kept across a rebuild of the tables.
std::span<const ChipKey> ConfigBody::hit_targets_of(DrumsInputType type) const {
  auto table = HitTargetMap.find({PlayMode, static_cast<std::uint8_t>(CymbalFree ? 0 : 1)});
  if (table == HitTargetMap.end()) return {};
  auto row =
      table->second.find(InputKey{input_placement_of(type, PlacementFlags{RideLeft, ChinaLeft, SplashLeft}), type});
  if (row == table->second.end()) return {};
  return row->second;
}

// Unlike in hit_targets_of, neither the play mode nor CymbalFree plays a part here: one lane map
// serves them all.
表示レーン種別 ConfigBody::display_lane_of_input(DrumsInputType type) const {
  auto row = LaneMap.find(InputKey{input_placement_of(type, PlacementFlags{RideLeft, ChinaLeft, SplashLeft}), type});
  return row == LaneMap.end() ? 表示レーン種別::Unknown : row->second;
}

}  // namespace zorvan_core::stored::config
