/*
 * Builds the constant tables of the play by running switch functions over fixed key lists: chip
 * keys for display and hit behaviour, input keys for lanes and hit targets. Cymbal kinds 2 to 5
 * and the inputs Ride, China and Splash have rows for left and right but none without a side, so a
 * lookup key needs the placement that the two placement functions give. The Gamers display rows
 * start from the Drummers ones, while hit behaviour and targets branch on the mode. A chip kind's
 * number has to mean the same in all these switches, since nothing cross-checks them.
 */
#include "stored/config/play_tables.hpp"

#include <array>
#include <initializer_list>
#include <tuple>

namespace zorvan_core::stored::config {
namespace {

using L = 表示レーン種別;
using C = 表示チップ種別;
using A = AutoPlay種別;
using D = DrumsInputType;

constexpr ChipPlacement kNone = ChipPlacement::None;
constexpr ChipPlacement kLeft = ChipPlacement::Left;
constexpr ChipPlacement kRight = ChipPlacement::Right;

// The 72 chip keys of both attribute maps, in table order.
std::vector<ChipKey> attribute_chip_keys() {
  // Kinds 2 to 5 get one row per side and no row without a side. With kinds 0 and 1 that makes 10
  // keys, and the loop adds 62 more.
  std::vector<ChipKey> keys = {{0, kNone},  {1, kNone}, {2, kLeft},  {2, kRight}, {3, kLeft},
                               {3, kRight}, {4, kLeft}, {4, kRight}, {5, kLeft},  {5, kRight}};
  for (std::uint32_t k = 6; k <= 68; ++k) {
    if (k != 26) keys.push_back({k, kNone});
  }
  return keys;
}

// Each row gives, in order: drum, auto-play kind, shown, lane, chip. The placement matters for
// kinds 2 to 5 alone; anything but left counts as right there.
InputDisplayAttribute drummers_display(ChipKey key) {
  const bool left = key.placement == kLeft;
  // Cymbal chips with a side: kinds 2 to 5 by placement.
  const A cymbal_auto = left ? A::LeftCrash : A::RightCrash;
  const L cymbal_lane = left ? L::LeftCymbal : L::RightCymbal;
  switch (key.kind) {
    case 1: return {1, A::LeftCrash, 1, L::LeftCymbal, C::LeftCymbal};
    case 2: return {1, cymbal_auto, 1, cymbal_lane, left ? C::LeftRide : C::RightRide};
    case 3: return {1, cymbal_auto, 1, cymbal_lane, left ? C::LeftRideCup : C::RightRideCup};
    case 4: return {1, cymbal_auto, 1, cymbal_lane, left ? C::LeftChina : C::RightChina};
    case 5: return {1, cymbal_auto, 1, cymbal_lane, left ? C::LeftSplash : C::RightSplash};
    case 6: return {1, A::HiHat, 1, L::HiHat, C::HiHatOpen};
    case 7: return {1, A::HiHat, 1, L::HiHat, C::HiHatHalfOpen};
    case 8: return {1, A::HiHat, 1, L::HiHat, C::HiHat};
    // The foot chip is drawn in the left foot lane but still follows the hi-hat's auto-play
    // switch; the Gamers rows give it a switch of its own.
    case 9: return {1, A::HiHat, 1, L::LeftFoot, C::HiHatFoot};
    case 10: return {1, A::Snare, 1, L::Snare, C::Snare};
    case 11: return {1, A::Snare, 1, L::Snare, C::SnareOpenRim};
    case 12: return {1, A::Snare, 1, L::Snare, C::SnareClosedRim};
    case 13: return {1, A::Snare, 1, L::Snare, C::SnareGhost};
    case 14: return {1, A::Bass, 1, L::Bass, C::Bass};
    case 15: return {1, A::Tom1, 1, L::Tom1, C::Tom1};
    case 16: return {1, A::Tom1, 1, L::Tom1, C::Tom1Rim};
    case 17: return {1, A::Tom2, 1, L::Tom2, C::Tom2};
    case 18: return {1, A::Tom2, 1, L::Tom2, C::Tom2Rim};
    case 19: return {1, A::Tom3, 1, L::Tom3, C::Tom3};
    case 20: return {1, A::Tom3, 1, L::Tom3, C::Tom3Rim};
    case 21: return {1, A::RightCrash, 1, L::RightCymbal, C::RightCymbal};
    // Kinds 23 and 24 are drawn although they belong to no lane and are no drum chips.
    case 23: return {0, A::Unknown, 1, L::Unknown, C::Part};
    case 24: return {0, A::Unknown, 1, L::Unknown, C::Beat};
    case 25: return {0, A::AlwaysOn, 0, L::Unknown, C::Unknown};
    case 27: return {1, A::LeftCrash, 1, L::LeftCymbal, C::LeftCymbalMute};
    case 28: return {1, A::RightCrash, 1, L::RightCymbal, C::RightCymbalMute};
    // Same row as kind 14, so in Drummers the two look alike and share the Bass switch. Gamers
    // separates them.
    case 38: return {1, A::Bass, 1, L::Bass, C::Bass};
    case 68: return {0, A::Unknown, 1, L::Unknown, C::Unknown};
    case 0:
    case 22:
    case 29: return {0, A::Unknown, 0, L::Unknown, C::Unknown};
    default: return {0, A::AlwaysOn, 0, L::Unknown, C::Unknown};  // 30 to 37, 39 to 67
  }
}

// The Gamers entry differs from the Drummers one in a few fields.
InputDisplayAttribute gamers_display(ChipKey key) {
  InputDisplayAttribute a = drummers_display(key);
  // Taken before the switch changes anything: it keeps the drum flag and the auto-play kind and
  // drops only what is drawn. Kind 13, for instance, stays a drum chip under Snare but is not
  // shown.
  const InputDisplayAttribute hidden{a.drum, a.auto_play, 0, L::Unknown, C::Unknown};
  switch (key.kind) {
    case 2:
    case 3:
    case 4:
    // Ride, ride cup, china and splash all take the plain cymbal picture of their side; their lane
    // is already right.
    case 5: a.display_chip = key.placement == kLeft ? C::LeftCymbal : C::RightCymbal; break;
    case 6:
    case 7: a.display_chip = C::HiHat; break;
    case 9:
      a.auto_play = A::LeftFoot;
      a.display_chip = C::LeftBass;
      break;
    case 11:
    case 12: a.display_chip = C::Snare; break;
    case 13:
    case 27:
    case 28: a = hidden; break;
    case 16: a.display_chip = C::Tom1; break;
    case 18: a.display_chip = C::Tom2; break;
    case 20: a.display_chip = C::Tom3; break;
    // Moves from the bass lane to the left foot lane and its switch, but keeps the Bass picture.
    // The Gamers hit targets agree, giving kind 38 to the foot input.
    case 38:
      a.auto_play = A::LeftFoot;
      a.display_lane = L::LeftFoot;
      break;
    default: break;
  }
  return a;
}

// The argument order is report, sound, hide, judge; the rows below depend on it.
constexpr Reaction R(std::uint8_t report, std::uint8_t sound, std::uint8_t hide, std::uint8_t judge) {
  return Reaction{report, sound, hide, judge};
}

// The last three values of each row are the reactions to automatic play, to a chip passing unhit
// and to a player's hit, in that order. The first two are the stop flag and the sound group.
HitAttribute hit_attribute(PlayMode mode, ChipKey key) {
  const Reaction none = R(0, 0, 0, 0);
  const Reaction all = R(1, 1, 1, 1);
  const Reaction played = R(1, 1, 1, 0);  // reported, sounded and hidden, never judged
  // For a chip that passes without a hit: it is judged, but it is neither sounded nor hidden.
  const Reaction judged_only = R(0, 0, 0, 1);
  const std::uint32_t k = key.kind;
  switch (k) {
    case 0:
    case 22:
    case 23:
    case 24:
    case 29: return {0, 0, none, none, none};
    case 1: return {0, 1, all, judged_only, all};
    case 21: return {0, 2, all, judged_only, all};
    case 2:
    case 3:
    case 4:
    case 5: return {0, static_cast<std::uint8_t>(key.placement == kLeft ? 1 : 2), all, judged_only, all};
    case 6:
    case 7:
    // The hi-hat kinds 6 to 9 share group 3 and all set the stop flag, so each new hi-hat sound
    // cuts the one before, such as an open hi-hat still ringing.
    case 8: return {1, 3, all, judged_only, all};
    case 9:
      // The foot chip is judged in Gamers alone. In Drummers a hit sounds and hides it without
      // judgement, and one that passes unhit just disappears.
      if (mode == PlayMode::Gamers) return {1, 3, all, R(0, 0, 1, 1), all};
      return {1, 3, played, R(0, 0, 1, 0), played};
    case 13: return {0, 0, played, R(0, 0, 1, 0), played};
    case 25: return {0, 0, played, played, none};
    // Kinds 27 and 28 use the groups of the left and right cymbals, 1 and 2, with the stop flag
    // set, so they silence a cymbal that is still sounding. The cymbals themselves leave the flag
    // at 0 and may overlap.
    case 27: return {1, 1, played, R(0, 0, 1, 0), none};
    case 28: return {1, 2, played, R(0, 0, 1, 0), none};
    case 30: return {0, 0, played, none, none};
    case 36: return {1, 4, played, none, none};
    case 37: return {1, 5, played, none, none};
    case 66:
    case 67: return {0, 0, R(1, 0, 1, 0), none, none};
    case 68: return {0, 0, all, all, all};
    default: break;
  }
  // Each of these kinds gets a sound group to itself, so it stops only its own earlier sound.
  // Kinds 31 to 35 take groups 6 to 10 and kinds 39 to 65 take 11 to 37, following on from 4 and 5
  // for kinds 36 and 37.
  if (k >= 31 && k <= 35) return {1, static_cast<std::uint8_t>(k - 25), played, none, none};
  if (k >= 39 && k <= 65) return {1, static_cast<std::uint8_t>(k - 28), played, none, none};
  // 10, 11, 12, 14 to 20, 38: the drums.
  return {0, 0, all, judged_only, all};
}

// The 30 input keys of the lane map and of every hit-target table, in table order.
std::vector<InputKey> input_keys() {
  std::vector<InputKey> keys = {{kNone, D::Unknown}, {kNone, D::LeftCrash}, {kLeft, D::Ride},   {kRight, D::Ride},
                                {kLeft, D::China},   {kRight, D::China},    {kLeft, D::Splash}, {kRight, D::Splash}};
  // Walks the enumeration by number, so it relies on the order of `DrumsInputType`: an input
  // declared outside this range and not listed above gets no row in the lane map or the target
  // tables.
  for (auto t = static_cast<std::uint8_t>(D::HiHat_Open); t <= static_cast<std::uint8_t>(D::MoveLoopSectionStartPart);
       ++t) {
    keys.push_back({kNone, static_cast<D>(t)});
  }
  return keys;
}

// Gives the lane by input alone, the same for both modes. Inputs without a lane still get a row,
// holding `Unknown`.
L lane_of(InputKey key) {
  switch (key.type) {
    case D::LeftCrash: return L::LeftCymbal;
    case D::Ride:
    case D::China:
    case D::Splash: return key.placement == kLeft ? L::LeftCymbal : L::RightCymbal;
    case D::HiHat_Open:
    case D::HiHat_Close: return L::HiHat;
    case D::HiHat_Foot: return L::LeftFoot;
    case D::Snare:
    case D::Snare_OpenRim:
    case D::Snare_ClosedRim: return L::Snare;
    case D::Bass: return L::Bass;
    case D::Tom1:
    case D::Tom1_Rim: return L::Tom1;
    case D::Tom2:
    case D::Tom2_Rim: return L::Tom2;
    case D::Tom3:
    case D::Tom3_Rim: return L::Tom3;
    case D::RightCrash: return L::RightCymbal;
    default: return L::Unknown;  // Unknown, HiHat_Control, the commands
  }
}

// The union of the left and right lists below; a cymbal chip added to one of those belongs here
// too. The tables receive copies of these lists.
const std::vector<ChipKey> kAllCymbals = {{1, kNone}, {2, kLeft},  {2, kRight}, {3, kLeft},  {3, kRight},
                                          {4, kLeft}, {4, kRight}, {5, kLeft},  {5, kRight}, {21, kNone}};
const std::vector<ChipKey> kLeftCymbals = {{1, kNone}, {2, kLeft}, {3, kLeft}, {4, kLeft}, {5, kLeft}};
const std::vector<ChipKey> kRightCymbals = {{2, kRight}, {3, kRight}, {4, kRight}, {5, kRight}, {21, kNone}};

// For kinds that have no side. Kinds 2 to 5 must not be passed, because a key without a side would
// match none of their rows.
std::vector<ChipKey> plain_chips(std::initializer_list<std::uint32_t> kinds) {
  std::vector<ChipKey> out;
  for (auto k : kinds) out.push_back({k, kNone});
  return out;
}

// The chips an input may hit in one of the four tables.
std::vector<ChipKey> targets_of(PlayMode mode, bool strict, InputKey key) {
  const bool gamers = mode == PlayMode::Gamers;
  const bool side_left = key.placement == kLeft;
  switch (key.type) {
    case D::LeftCrash:
      if (gamers) return kLeftCymbals;
      return strict ? plain_chips({1}) : kAllCymbals;
    case D::RightCrash:
      if (gamers) return kRightCymbals;
      return strict ? plain_chips({21}) : kAllCymbals;
    case D::Ride:
      if (gamers) return side_left ? kLeftCymbals : kRightCymbals;
      // Both sides are listed whichever side the input has. For china and splash this matters: the
      // chip's side follows its own flag while the input's side follows `RideLeft`, so the two can
      // differ.
      return strict ? std::vector<ChipKey>{{2, kLeft}, {2, kRight}, {3, kLeft}, {3, kRight}} : kAllCymbals;
    case D::China:
      if (gamers) return side_left ? kLeftCymbals : kRightCymbals;
      return strict ? std::vector<ChipKey>{{4, kLeft}, {4, kRight}} : kAllCymbals;
    case D::Splash:
      if (gamers) return side_left ? kLeftCymbals : kRightCymbals;
      return strict ? std::vector<ChipKey>{{5, kLeft}, {5, kRight}} : kAllCymbals;
    case D::HiHat_Open:
    case D::HiHat_Close: return plain_chips({6, 7, 8});
    // In Drummers the foot may also hit the hi-hat chips 6 to 8, though the other hi-hat inputs
    // cannot hit the foot chip 9. In Gamers it takes 9 and 38 instead.
    case D::HiHat_Foot: return gamers ? plain_chips({9, 38}) : plain_chips({6, 7, 8, 9});
    case D::Snare:
    case D::Snare_OpenRim:
    // Kind 13 is left out for Gamers, where it is not shown.
    case D::Snare_ClosedRim: return gamers ? plain_chips({10, 11, 12}) : plain_chips({10, 11, 12, 13});
    case D::Bass: return gamers ? plain_chips({14}) : plain_chips({14, 38});
    case D::Tom1:
    case D::Tom1_Rim: return plain_chips({15, 16});
    case D::Tom2:
    case D::Tom2_Rim: return plain_chips({17, 18});
    case D::Tom3:
    case D::Tom3_Rim: return plain_chips({19, 20});
    default: return {};  // Unknown, HiHat_Control, the commands
  }
}

}  // namespace

std::pair<InputDisplayAttributeMap, HitAttributeMap> build_attribute_maps() {
  InputDisplayAttributeMap display;
  HitAttributeMap hit;
  const auto keys = attribute_chip_keys();
  for (PlayMode mode : {PlayMode::Drummers, PlayMode::Gamers}) {
    auto& display_rows = display[mode];
    for (const auto& key : keys) {
      // The keys are distinct, so `emplace` drops none and each mode ends with the full set of
      // rows.
      display_rows.emplace(key, mode == PlayMode::Gamers ? gamers_display(key) : drummers_display(key));
    }
  }
  for (PlayMode mode : {PlayMode::Drummers, PlayMode::Gamers}) {
    auto& hit_rows = hit[mode];
    for (const auto& key : keys) hit_rows.emplace(key, hit_attribute(mode, key));
  }
  return {std::move(display), std::move(hit)};
}

HitTargetTable build_hit_target_table(std::vector<std::pair<InputKey, std::vector<ChipKey>>> rows) {
  HitTargetTable table;
  // `rows` is the function's own copy, so the chip lists can be moved out of it.
  for (auto& [key, chips] : rows) table.insert_or_assign(key, std::move(chips));
  return table;
}

std::pair<LaneMap, HitTargetMap> build_input_tables() {
  const auto keys = input_keys();
  LaneMap lanes;
  for (const auto& key : keys) lanes.emplace(key, lane_of(key));
  HitTargetMap targets;
  // One table for each pair of mode and strictness, stored under 1 for strict and 0 for free. All
  // four have the same 30 keys, so switching the mode or the cymbal setting never leaves an input
  // without a row.
  for (auto [mode, strict] : {std::pair{PlayMode::Drummers, true}, std::pair{PlayMode::Drummers, false},
                              std::pair{PlayMode::Gamers, true}, std::pair{PlayMode::Gamers, false}}) {
    std::vector<std::pair<InputKey, std::vector<ChipKey>>> rows;
    rows.reserve(keys.size());
    for (const auto& key : keys) rows.emplace_back(key, targets_of(mode, strict, key));
    targets.emplace(std::pair{mode, static_cast<std::uint8_t>(strict ? 1 : 0)},
                    build_hit_target_table(std::move(rows)));
  }
  return {std::move(lanes), std::move(targets)};
}

std::pair<LaneMap, HitTargetMap> clone_input_tables(const LaneMap& lane_map, const HitTargetMap& hit_target_map) {
  // The maps own their entries by value: a copy duplicates every inner map and list.
  return {lane_map, hit_target_map};
}

ChipPlacement chip_placement_of(std::uint32_t chip_kind, const PlacementFlags& flags) noexcept {
  const auto side = [](bool left) { return left ? kLeft : kRight; };
  switch (chip_kind) {
    case 2:
    case 3: return side(flags.RideLeft);
    case 4: return side(flags.ChinaLeft);
    case 5: return side(flags.SplashLeft);
    // Every other kind is stored without a side, the form its table rows use.
    default: return kNone;
  }
}

ChipPlacement input_placement_of(DrumsInputType type, const PlacementFlags& flags) noexcept {
  if (type == D::Ride || type == D::China || type == D::Splash) return flags.RideLeft ? kLeft : kRight;
  return kNone;
}

PlayTables PlayTables::build() {
  PlayTables t;
  // `std::tie` assigns the returned pair straight to the two members, so their order must match
  // the builder's: display first, then hit.
  std::tie(t.InputDisplayAttributeMap, t.HitAttributeMap) = build_attribute_maps();
  std::tie(t.LaneMap, t.HitTargetMap) = build_input_tables();
  return t;
}

PlayTables PlayTables::clone() const {
  PlayTables t;
  t.InputDisplayAttributeMap = InputDisplayAttributeMap;
  t.HitAttributeMap = HitAttributeMap;
  // Inside this function `LaneMap` and `HitTargetMap` name this object's members, not the types.
  // The new record shares no storage with it, so either can change or be destroyed alone.
  std::tie(t.LaneMap, t.HitTargetMap) = clone_input_tables(LaneMap, HitTargetMap);
  return t;
}

}  // namespace zorvan_core::stored::config
