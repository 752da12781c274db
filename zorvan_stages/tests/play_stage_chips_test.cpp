// What the play stage and the loading keep of a chart around the play core: the chips a loop's lead-in bar
// keeps, and the next pedal chip the foot indicator shows.
#include <gtest/gtest.h>

#include <zorvan_core/tests/support/play_fixture.hpp>

#include "stage06_loading/loop_lead_in.hpp"
#include "stage07_play/play_stage/next_pedal_chip.hpp"

namespace zorvan_stages::test {
namespace {

namespace fu = zorvan_core::fast_update;
using zorvan_core::test::PlayFixture;
using zscformat::score::Chip;
using zscformat::score::ChipKind;

// Adds nothing to the fixture; it only gives these tests their own suite name.
class PlayStageChipsTest : public PlayFixture {};

// The last argument, 4, is the bar the loop starts at, so bar 3 is its lead-in. Snare and Bass
// chips there are dropped, while BGM and BarLine stay; a Snare in bar 2 or 4 stays too, so the
// rule touches that one bar only.
TEST_F(PlayStageChipsTest, LoopLeadInBarKeepsAllButNotes) {
  const auto config = fu::Config::default_();
  struct Case {
    ChipKind kind;
    std::int32_t bar;
    bool kept;
  };
  for (const Case c :
       {Case{ChipKind::Snare, 3, false}, Case{ChipKind::Snare, 4, true}, Case{ChipKind::Snare, 2, true},
        Case{ChipKind::BGM, 3, true}, Case{ChipKind::BarLine, 3, true}, Case{ChipKind::Bass, 3, false}}) {
    Chip chip;
    chip.kind = c.kind;
    chip.bar = c.bar;
    EXPECT_EQ(stage06_loading::keep_chip_for_loop_lead_in(config, chip, 4), c.kept)
        << static_cast<int>(c.kind) << " in bar " << c.bar;
  }
}

TEST_F(PlayStageChipsTest, NextPedalChipIsTheNearestUnjudgedOneAhead) {
  const Chip passed = add_chip(ChipKind::HiHat_Foot, 0.5);
  add_chip(ChipKind::Snare, 0.9);
  const Chip next = add_chip(ChipKind::LeftBass, 1.0);
  add_chip(ChipKind::HiHat_Foot, 1.5);
  start_play();
  const auto info = play_info->read();
  const auto chart = info->zscf_score->read();
  const auto c = config->read();
  // From 0.6 the foot chip at 0.5 is behind and the Snare at 0.9 is no pedal, which leaves the
  // LeftBass at 1.0.
  EXPECT_EQ(stage07_play::play_stage::find_next_pedal_chip(chart->chips, 0, 0.6, *c, *info)->id, next.id);
  EXPECT_EQ(stage07_play::play_stage::find_next_pedal_chip(chart->chips, 0, 0.4, *c, *info)->id, passed.id);
  // A start index of -1 finds nothing, even with pedal chips ahead; below, 1.6 lies past the last
  // one at 1.5.
  EXPECT_FALSE(stage07_play::play_stage::find_next_pedal_chip(chart->chips, -1, 0.4, *c, *info));
  EXPECT_FALSE(stage07_play::play_stage::find_next_pedal_chip(chart->chips, 0, 1.6, *c, *info));
}

}  // namespace
}  // namespace zorvan_stages::test
