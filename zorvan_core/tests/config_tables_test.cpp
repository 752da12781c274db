// The derived play tables of the configuration: display and hit attributes of chip kinds, the lanes that
// drum inputs light and the chips they may hit, by play mode, CymbalFree and the Left flags.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stored/config/config.hpp"

namespace zorvan_core::stored::config {
namespace {

using ::testing::ElementsAreArray;
using L = 表示レーン種別;
using C = 表示チップ種別;
using A = AutoPlay種別;
using D = DrumsInputType;

// In these tests kinds 2 to 5 are keyed by side, left or right, and the other kinds by `kNone`.
constexpr ChipPlacement kNone = ChipPlacement::None;
constexpr ChipPlacement kLeft = ChipPlacement::Left;
constexpr ChipPlacement kRight = ChipPlacement::Right;

// The 72 rows agree with kinds 0 to 68 without 26, which makes 68, plus one more row for each of
// the kinds 2 to 5, which have a left and a right row. That is why kind 2 has no row under
// `kNone`.
TEST(ConfigTables, SizesAndKeys) {
  const auto tables = PlayTables::build();
  for (PlayMode mode : {PlayMode::Drummers, PlayMode::Gamers}) {
    EXPECT_EQ(tables.InputDisplayAttributeMap.at(mode).size(), 72u);
    EXPECT_EQ(tables.HitAttributeMap.at(mode).size(), 72u);
    EXPECT_FALSE(tables.InputDisplayAttributeMap.at(mode).contains(ChipKey{26, kNone}));
    EXPECT_FALSE(tables.HitAttributeMap.at(mode).contains(ChipKey{69, kNone}));
    EXPECT_FALSE(tables.HitAttributeMap.at(mode).contains(ChipKey{2, kNone}));
  }
  EXPECT_EQ(tables.LaneMap.size(), 30u);
  // One table for each pair of play mode and CymbalFree, 2 x 2 = 4, each with the same 30 input
  // rows as `LaneMap`.
  EXPECT_EQ(tables.HitTargetMap.size(), 4u);
  for (const auto& [key, table] : tables.HitTargetMap) EXPECT_EQ(table.size(), 30u);
  // Find has no lane row at all, and Ride has none without a side, because its lane depends on
  // RideLeft.
  EXPECT_FALSE(tables.LaneMap.contains(InputKey{kNone, D::Find}));
  EXPECT_FALSE(tables.LaneMap.contains(InputKey{kNone, D::Ride}));
}

TEST(ConfigTables, DisplayAttributesOfChipKinds) {
  struct Case {
    PlayMode mode;
    ChipKey key;
    InputDisplayAttribute expected;
  };
  const PlayMode dr = PlayMode::Drummers;
  const PlayMode ga = PlayMode::Gamers;
  // Chosen where the modes differ. Drummers gives the left ride (kind 2) its own chip `LeftRide`,
  // while Gamers merges it into `LeftCymbal`; likewise kind 7 is `HiHatHalfOpen` in one and
  // `HiHat` in the other. Kind 38 keeps the chip `Bass` in both modes, but its lane moves from
  // `Bass` to `LeftFoot` in Gamers. Kind 13 has a chip in Drummers only.
  const Case cases[] = {
      {dr, {0, kNone}, {0, A::Unknown, 0, L::Unknown, C::Unknown}},
      {dr, {2, kLeft}, {1, A::LeftCrash, 1, L::LeftCymbal, C::LeftRide}},
      {ga, {2, kLeft}, {1, A::LeftCrash, 1, L::LeftCymbal, C::LeftCymbal}},
      {dr, {4, kRight}, {1, A::RightCrash, 1, L::RightCymbal, C::RightChina}},
      {ga, {5, kRight}, {1, A::RightCrash, 1, L::RightCymbal, C::RightCymbal}},
      {dr, {7, kNone}, {1, A::HiHat, 1, L::HiHat, C::HiHatHalfOpen}},
      {ga, {7, kNone}, {1, A::HiHat, 1, L::HiHat, C::HiHat}},
      {dr, {9, kNone}, {1, A::HiHat, 1, L::LeftFoot, C::HiHatFoot}},
      {ga, {9, kNone}, {1, A::LeftFoot, 1, L::LeftFoot, C::LeftBass}},
      {dr, {13, kNone}, {1, A::Snare, 1, L::Snare, C::SnareGhost}},
      {ga, {13, kNone}, {1, A::Snare, 0, L::Unknown, C::Unknown}},
      {ga, {18, kNone}, {1, A::Tom2, 1, L::Tom2, C::Tom2}},
      {dr, {23, kNone}, {0, A::Unknown, 1, L::Unknown, C::Part}},
      {dr, {25, kNone}, {0, A::AlwaysOn, 0, L::Unknown, C::Unknown}},
      {dr, {27, kNone}, {1, A::LeftCrash, 1, L::LeftCymbal, C::LeftCymbalMute}},
      {ga, {28, kNone}, {1, A::RightCrash, 0, L::Unknown, C::Unknown}},
      {dr, {29, kNone}, {0, A::Unknown, 0, L::Unknown, C::Unknown}},
      {dr, {45, kNone}, {0, A::AlwaysOn, 0, L::Unknown, C::Unknown}},
      {dr, {38, kNone}, {1, A::Bass, 1, L::Bass, C::Bass}},
      {ga, {38, kNone}, {1, A::LeftFoot, 1, L::LeftFoot, C::Bass}},
      {ga, {68, kNone}, {0, A::Unknown, 1, L::Unknown, C::Unknown}},
  };
  const auto tables = PlayTables::build();
  for (const auto& c : cases) {
    // `at` throws for a missing row, so an absent kind fails the test instead of being compared
    // with a default value. The message gives kind and mode, since the loop hides which row
    // failed.
    EXPECT_EQ(tables.InputDisplayAttributeMap.at(c.mode).at(c.key), c.expected)
        << "kind " << c.key.kind << " mode " << static_cast<int>(c.mode);
  }
}

TEST(ConfigTables, HitAttributesOfChipKinds) {
  // Shorthands for the reactions that recur in the table; `played` differs from `all` only in its
  // last flag. Rows with another pattern, such as kind 66, spell it out.
  const Reaction none{0, 0, 0, 0};
  const Reaction all{1, 1, 1, 1};
  const Reaction played{1, 1, 1, 0};
  struct Case {
    PlayMode mode;
    ChipKey key;
    HitAttribute expected;
  };
  const PlayMode dr = PlayMode::Drummers;
  const PlayMode ga = PlayMode::Gamers;
  // The second number follows the side for cymbals, 1 for the left kind 3 and 2 for the right kind
  // 5, while kinds 6 and 9 share 3. For the later kinds it does not simply rise with the kind: 31
  // has 6 and 35 has 10, but 36 and 37 have 4 and 5, and the numbers go on with 11 at kind 39 up
  // to 37 at kind 65.
  const Case cases[] = {
      {dr, {22, kNone}, {0, 0, none, none, none}},
      {dr, {3, kLeft}, {0, 1, all, {0, 0, 0, 1}, all}},
      {ga, {5, kRight}, {0, 2, all, {0, 0, 0, 1}, all}},
      {dr, {6, kNone}, {1, 3, all, {0, 0, 0, 1}, all}},
      {dr, {9, kNone}, {1, 3, played, {0, 0, 1, 0}, played}},
      {ga, {9, kNone}, {1, 3, all, {0, 0, 1, 1}, all}},
      {dr, {13, kNone}, {0, 0, played, {0, 0, 1, 0}, played}},
      {dr, {38, kNone}, {0, 0, all, {0, 0, 0, 1}, all}},
      {dr, {25, kNone}, {0, 0, played, played, none}},
      {ga, {27, kNone}, {1, 1, played, {0, 0, 1, 0}, none}},
      {dr, {30, kNone}, {0, 0, played, none, none}},
      {dr, {31, kNone}, {1, 6, played, none, none}},
      {dr, {35, kNone}, {1, 10, played, none, none}},
      {dr, {36, kNone}, {1, 4, played, none, none}},
      {dr, {37, kNone}, {1, 5, played, none, none}},
      {dr, {39, kNone}, {1, 11, played, none, none}},
      {dr, {65, kNone}, {1, 37, played, none, none}},
      {dr, {66, kNone}, {0, 0, {1, 0, 1, 0}, none, none}},
      {ga, {68, kNone}, {0, 0, all, all, all}},
  };
  const auto tables = PlayTables::build();
  for (const auto& c : cases) {
    EXPECT_EQ(tables.HitAttributeMap.at(c.mode).at(c.key), c.expected)
        << "kind " << c.key.kind << " mode " << static_cast<int>(c.mode);
  }
}

// Starts from the defaults, so settings not named here keep their default values. Three flags of
// the same type follow the mode, and the compiler will not notice if they are swapped: CymbalFree,
// RideLeft, ChinaLeft.
Config config_with(PlayMode mode, bool cymbal_free, bool ride_left, bool china_left) {
  Config c = Config::default_();
  c.PlayMode = mode;
  c.CymbalFree = cymbal_free;
  c.RideLeft = ride_left;
  c.ChinaLeft = china_left;
  return c;
}

// A span is only a view, so the keys are copied into a vector the matchers can compare and print.
std::vector<ChipKey> targets(const Config& c, D type) {
  auto span = c.hit_targets_of(type);
  return {span.begin(), span.end()};
}

TEST(ConfigTables, InputsLightLanesByRideLeft) {
  const std::pair<D, L> right_side[] = {{D::Ride, L::RightCymbal},    {D::China, L::RightCymbal},
                                        {D::Splash, L::RightCymbal},  {D::LeftCrash, L::LeftCymbal},
                                        {D::HiHat_Foot, L::LeftFoot}, {D::HiHat_Control, L::Unknown},
                                        {D::Cancel, L::Unknown},      {D::Find, L::Unknown}};
  // RideLeft is off and ChinaLeft on, yet the china input lights the right lane: the input side
  // does not read ChinaLeft. Find gives `Unknown` although `LaneMap` has no row for it, so the
  // lookup copes with a missing row.
  const Config right = config_with(PlayMode::Drummers, true, false, true);
  for (auto [type, lane] : right_side) EXPECT_EQ(right.display_lane_of_input(type), lane) << static_cast<int>(type);
  // The flags are reversed here, and ride, china and splash all move to the left together.
  const Config left = config_with(PlayMode::Drummers, true, true, false);
  for (D type : {D::Ride, D::China, D::Splash}) EXPECT_EQ(left.display_lane_of_input(type), L::LeftCymbal);
}

TEST(ConfigTables, ChinaWithRideLeftAndChinaRight) {
  // The chip follows ChinaLeft, the input follows RideLeft.
  Config strict = config_with(PlayMode::Drummers, false, true, false);
  // Kind 4 is the china chip: with ChinaLeft off it is placed right and shown in the right lane,
  // while the china input lights the left one.
  EXPECT_EQ(strict.chip_placement_value(4), kRight);
  EXPECT_EQ(strict.input_display_attribute_of(4)->display_lane, L::RightCymbal);
  EXPECT_EQ(strict.display_lane_of_input(D::China), L::LeftCymbal);
  // Drummers without CymbalFree lists both placements of kind 4, so the input reaches the chip
  // even when the two are on different sides.
  EXPECT_THAT(targets(strict, D::China), ElementsAreArray(std::vector<ChipKey>{{4, kLeft}, {4, kRight}}));

  Config gamers = config_with(PlayMode::Gamers, false, true, false);
  // In Gamers the targets go by the input's side instead: with RideLeft on these are kind 1 and
  // the left placements of kinds 2 to 5, and no right placement.
  const std::vector<ChipKey> left_cymbals = {{1, kNone}, {2, kLeft}, {3, kLeft}, {4, kLeft}, {5, kLeft}};
  EXPECT_THAT(targets(gamers, D::China), ElementsAreArray(left_cymbals));
}

TEST(ConfigTables, HitTargetsByModeAndCymbalFree) {
  // `ElementsAreArray` compares the order too, so these lists must be written in the order the
  // tables keep.
  const std::vector<ChipKey> all_cymbals = {{1, kNone}, {2, kLeft},  {2, kRight}, {3, kLeft},  {3, kRight},
                                            {4, kLeft}, {4, kRight}, {5, kLeft},  {5, kRight}, {21, kNone}};
  const std::vector<ChipKey> right_cymbals = {{2, kRight}, {3, kRight}, {4, kRight}, {5, kRight}, {21, kNone}};
  const auto plain = [](std::initializer_list<std::uint32_t> kinds) {
    std::vector<ChipKey> out;
    for (auto k : kinds) out.push_back({k, kNone});
    return out;
  };
  struct Case {
    PlayMode mode;
    bool cymbal_free;
    D input;
    std::vector<ChipKey> expected;
  };
  // CymbalFree matters in Drummers: the left crash hits only kind 1 without it and all ten cymbal
  // keys with it. In Gamers the right crash has the same five targets either way. Kind 38 belongs
  // to the bass input in Drummers and to the hi-hat foot in Gamers, and kind 13 is a snare target
  // in Drummers only. Inputs that hit nothing give an empty list, not an error.
  const std::vector<Case> cases = {
      {PlayMode::Drummers, false, D::LeftCrash, plain({1})},
      {PlayMode::Drummers, true, D::LeftCrash, all_cymbals},
      {PlayMode::Drummers, false, D::Ride, {{2, kLeft}, {2, kRight}, {3, kLeft}, {3, kRight}}},
      {PlayMode::Drummers, true, D::Splash, all_cymbals},
      {PlayMode::Gamers, true, D::RightCrash, right_cymbals},
      {PlayMode::Gamers, false, D::RightCrash, right_cymbals},
      {PlayMode::Gamers, true, D::Ride, right_cymbals},
      {PlayMode::Drummers, true, D::HiHat_Foot, plain({6, 7, 8, 9})},
      {PlayMode::Gamers, true, D::HiHat_Foot, plain({9, 38})},
      {PlayMode::Drummers, false, D::Snare_ClosedRim, plain({10, 11, 12, 13})},
      {PlayMode::Gamers, false, D::Snare, plain({10, 11, 12})},
      {PlayMode::Drummers, true, D::Bass, plain({14, 38})},
      {PlayMode::Gamers, true, D::Bass, plain({14})},
      {PlayMode::Gamers, true, D::Tom3_Rim, plain({19, 20})},
      {PlayMode::Drummers, true, D::HiHat_Control, {}},
      {PlayMode::Drummers, true, D::Pause_Resume, {}},
      {PlayMode::Gamers, false, D::Find, {}},
  };
  for (const auto& c : cases) {
    // RideLeft and ChinaLeft are off in every case, which is why the ride in Gamers expects the
    // right cymbals.
    const Config config = config_with(c.mode, c.cymbal_free, false, false);
    EXPECT_THAT(targets(config, c.input), ElementsAreArray(c.expected))
        << static_cast<int>(c.input) << " mode " << static_cast<int>(c.mode) << " free " << c.cymbal_free;
  }
}

// A kind without a row gives a null pointer, so callers must check the result before using it.
TEST(ConfigTables, LookupsOfKindsWithoutARow) {
  const Config c = Config::default_();
  EXPECT_EQ(c.input_display_attribute_of(26), nullptr);
  EXPECT_EQ(c.hit_attribute_of(69), nullptr);
  ASSERT_NE(c.hit_attribute_of(2), nullptr);  // a ride takes its placement from RideLeft
  // The bare kind 2 has no row of its own; the lookup adds the placement first. Group 2 is the
  // number the right-placed kind 5 has in the table test above.
  EXPECT_EQ(c.hit_attribute_of(2)->sound_group, 2);
}

// The copy is changed at two depths, one target list deep inside a nested map and one whole map. A
// clone that shared either with the original would show the change there.
TEST(ConfigTables, CopiesAreIndependent) {
  const PlayTables original = PlayTables::build();
  PlayTables copy = original.clone();
  copy.HitTargetMap.at({PlayMode::Gamers, 0}).at(InputKey{kNone, D::Bass}).clear();
  copy.LaneMap.clear();
  // In Gamers the bass input has a single target, so a size of 1 means the list cleared in the
  // copy is intact here.
  EXPECT_EQ(original.HitTargetMap.at({PlayMode::Gamers, 0}).at(InputKey{kNone, D::Bass}).size(), 1u);
  EXPECT_EQ(original.LaneMap.size(), 30u);
  EXPECT_EQ(PlayTables::build().clone().HitAttributeMap, original.HitAttributeMap);
}

}  // namespace
}  // namespace zorvan_core::stored::config
