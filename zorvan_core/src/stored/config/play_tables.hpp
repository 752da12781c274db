#pragma once
// The derived play tables that every configuration record carries and no file stores: how each chip kind
// is shown, which auto-play switch covers it and what happens when it is played automatically, missed or
// hit; which display lane a drum input lights and which chips it may hit. Their contents are constant;
// the record's play mode, `CymbalFree` and the Left flags select the part that applies.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vxk/src/input/drums_input_type.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>

namespace zorvan_core::stored::config {

using vxk::input::DrumsInputType;

/// The side of a cymbal chip or input: 0 none, 1 left, 2 right.
enum class ChipPlacement : std::uint8_t { None = 0, Left = 1, Right = 2 };

/// A chip kind of the score model (0 to 25 and 27 to 68 have rows) with its placement.
struct ChipKey {
  std::uint32_t kind = 0;
  ChipPlacement placement = ChipPlacement::None;
  friend bool operator==(const ChipKey&, const ChipKey&) = default;
};

struct InputKey {
  ChipPlacement placement = ChipPlacement::None;
  DrumsInputType type = DrumsInputType::Unknown;
  friend bool operator==(const InputKey&, const InputKey&) = default;
};

struct ChipKeyHash {
  std::size_t operator()(const ChipKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.kind} << 8) | static_cast<std::uint64_t>(k.placement));
  }
};

struct InputKeyHash {
  std::size_t operator()(const InputKey& k) const noexcept {
    return std::hash<std::uint32_t>{}((static_cast<std::uint32_t>(k.placement) << 8) |
                                      static_cast<std::uint32_t>(k.type));
  }
};

/// How a chip is shown and which auto-play switch covers it.
struct InputDisplayAttribute {
  /// 1 for the chips of the drum pads.
  std::uint8_t drum = 0;
  /// The `Config::AutoPlay` entry that decides automatic play; `Unknown` chips are no notes.
  AutoPlay種別 auto_play = AutoPlay種別::Unknown;
  /// Whether the chip is drawn when a play starts.
  std::uint8_t shown = 0;
  表示レーン種別 display_lane = 表示レーン種別::Unknown;
  表示チップ種別 display_chip = 表示チップ種別::Unknown;
  friend bool operator==(const InputDisplayAttribute&, const InputDisplayAttribute&) = default;
};

/// What is done with a chip: send a lane hit to the screen, sound it, hide it, judge it.
struct Reaction {
  std::uint8_t report = 0;
  std::uint8_t sound = 0;
  std::uint8_t hide = 0;
  std::uint8_t judge = 0;
  friend bool operator==(const Reaction&, const Reaction&) = default;
};

struct HitAttribute {
  /// 1: every playing sound of the same group stops before the chip's sound starts.
  std::uint8_t stop_group = 0;
  std::uint8_t sound_group = 0;
  /// When the chip's auto-play kind is on and its time comes.
  Reaction auto_reaction;
  /// When the player plays the lane and the chip's time comes without a hit.
  Reaction manual_reaction;
  /// When the player hits the chip.
  Reaction hit_reaction;
  friend bool operator==(const HitAttribute&, const HitAttribute&) = default;
};

struct HitTargetKeyHash {
  std::size_t operator()(const std::pair<PlayMode, std::uint8_t>& k) const noexcept {
    return (static_cast<std::size_t>(k.first) << 8) | k.second;
  }
};

using InputDisplayAttributeMap =
    std::unordered_map<PlayMode, std::unordered_map<ChipKey, InputDisplayAttribute, ChipKeyHash>>;
using HitAttributeMap = std::unordered_map<PlayMode, std::unordered_map<ChipKey, HitAttribute, ChipKeyHash>>;
using LaneMap = std::unordered_map<InputKey, 表示レーン種別, InputKeyHash>;
using HitTargetTable = std::unordered_map<InputKey, std::vector<ChipKey>, InputKeyHash>;
/// Keyed by (play mode, strict): strict is 1 when `CymbalFree` is off.
using HitTargetMap = std::unordered_map<std::pair<PlayMode, std::uint8_t>, HitTargetTable, HitTargetKeyHash>;

/// Both attribute maps, for `Drummers` and `Gamers`, with the 72 chip keys each.
std::pair<InputDisplayAttributeMap, HitAttributeMap> build_attribute_maps();

/// The lane map (30 input keys) and the four hit-target tables.
std::pair<LaneMap, HitTargetMap> build_input_tables();

/// One hit-target table from its rows; a later row with an equal key replaces an earlier one.
HitTargetTable build_hit_target_table(std::vector<std::pair<InputKey, std::vector<ChipKey>>> rows);

/// Independent copies of the lane map and the hit-target map.
std::pair<LaneMap, HitTargetMap> clone_input_tables(const LaneMap& lane_map, const HitTargetMap& hit_target_map);

/// The flags that decide placements, as a record holds them.
struct PlacementFlags {
  bool RideLeft = false;
  bool ChinaLeft = false;
  bool SplashLeft = false;
};

/// A chip's placement: ride and ride cup by `RideLeft`, china by `ChinaLeft`, splash by `SplashLeft`.
ChipPlacement chip_placement_of(std::uint32_t chip_kind, const PlacementFlags& flags) noexcept;

/// A drum input's placement: `Ride`, `China` and `Splash` all by `RideLeft`.
ChipPlacement input_placement_of(DrumsInputType type, const PlacementFlags& flags) noexcept;

/// The four derived tables of a record, in record order.
struct PlayTables {
  config::InputDisplayAttributeMap InputDisplayAttributeMap;
  config::HitAttributeMap HitAttributeMap;
  config::LaneMap LaneMap;
  config::HitTargetMap HitTargetMap;

  /// Freshly built tables.
  static PlayTables build();
  /// Deep copies, as the upgrade steps carry them from one version's record to the next.
  PlayTables clone() const;
};

}  // namespace zorvan_core::stored::config
