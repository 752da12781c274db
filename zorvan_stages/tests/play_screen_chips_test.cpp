// The shared play-screen geometry and the chip displays of both play modes: where each chip is placed and how
// large, which chips the walk draws and where it stops.
#include <gtest/gtest.h>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zscformat/src/score/score.hpp>

#include <cmath>

#include "stage07_play/drum_chip_entity.hpp"
#include "stage07_play/drum_chip_gamers_entity.hpp"
#include "support/play_screen_fixture.hpp"

namespace {

using namespace zorvan_stages::stage07_play;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::placed;
using zorvan_stages::test::PlayScreenFixture;
using L = 表示レーン種別;
using T = Gamersレーンレイアウト種別;
using ChipKind = zscformat::score::ChipKind;

// The play screen's lane design: the lanes lie in the area from x = 541 to 1319; a Drummers lane is placed by
// its centre, 541 + its offset (left cymbal 45, hi-hat and left foot 127, snare 255, tom 1 369, bass 452,
// right cymbal 749); a Gamers lane is a column, 541 + its own left edge, with its width. Chips are drawn at
// 1.2 times their size on the hit line at y = 847, and scroll 329.0625 px a second at scroll speed 1.
constexpr float kArea = 541.0f;

TEST(PlayScreenLayout, LaneGeometry) {
  // HiHat and LeftFoot share one Drummers column.
  EXPECT_EQ(drummers_lane_center_x(L::HiHat, "x"), kArea + 127.0f);
  EXPECT_EQ(drummers_lane_center_x(L::LeftFoot, "x"), kArea + 127.0f);
  EXPECT_EQ(drummers_lane_center_x(L::RightCymbal, "x"), kArea + 749.0f);
  // TypeA → TypeD moves LeftFoot (column 183 → 344) and Tom1 (346 → 269) with unchanged widths.
  EXPECT_EQ(gamers_lane_column(T::TypeA, L::LeftFoot, "x"), (LaneColumn{kArea + 183.0f, 74}));
  EXPECT_EQ(gamers_lane_column(T::TypeD, L::LeftFoot, "x"), (LaneColumn{kArea + 344.0f, 74}));
  EXPECT_EQ(gamers_lane_column(T::TypeA, L::Tom1, "x"), (LaneColumn{kArea + 346.0f, 72}));
  EXPECT_EQ(gamers_lane_column(T::TypeD, L::Tom1, "x"), (LaneColumn{kArea + 269.0f, 72}));
  // Every layout: columns left to right 3 px apart (8 and 9 around the cymbals and the bass), inside the area.
  for (const T layout : kGamersLayouts) {
    std::vector<LaneColumn> columns;
    for (const L lane : kDisplayLanes) columns.push_back(gamers_lane_column(layout, lane, "x"));
    std::sort(columns.begin(), columns.end(), [](auto a, auto b) { return a.x < b.x; });
    EXPECT_EQ(columns.front().x, LaneAreaRect.left + 3);
    EXPECT_EQ(columns.back().x + columns.back().width, LaneAreaRect.right - 3);
    for (std::size_t i = 1; i < columns.size(); ++i) {
      const float gap = columns[i].x - (columns[i - 1].x + columns[i - 1].width);
      EXPECT_TRUE(gap == 3 || gap == 8 || gap == 9) << static_cast<int>(layout) << " column " << i << " gap " << gap;
    }
  }
}

class DrumChips : public PlayScreenFixture {
 protected:
  std::vector<TextureDrawParam> frame(double now) {
    const auto config = context.config->read();
    return entity->lock_typed()->layout(context, now, *config, target->size);
  }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<DrumChipEntity>> entity = make_entity<DrumChipEntity>();
};

TEST_F(DrumChips, PositionShrinkAndWalkEnd) {
  activate(entity);
  ASSERT_TRUE(entity->lock_typed()->has_sprites());
  entity->lock_typed()->size_by_volume = false;
  add_chip(ChipKind::Snare, 10.0);                    // on the line at now = 10
  add_chip(ChipKind::Snare, 10.0 - 55.0 / 329.0625);  // 55 px below: e = 0.5, size 1.2 × 0.5
  add_chip(ChipKind::Tom1, 12.6);                     // 2.6 s ahead: y −8.5625, still drawn
  add_chip(ChipKind::Tom2, 12.7);                     // 2.7 s ahead: above the screen, ends the walk
  add_chip(ChipKind::Tom3, 12.8);
  std::swap(chips[0], chips[1]);
  load_chart();
  const auto params = frame(10.0);
  ASSERT_EQ(params.size(), 3u);
  const auto below = placed(*params[0].world);
  EXPECT_FLOAT_EQ(below.x, kArea + 255.0f);
  EXPECT_NEAR(below.y, 847.0f + 55.0f, 1e-3);
  EXPECT_NEAR(below.sx, 0.6f, 1e-5);
  const auto on_line = placed(*params[1].world);
  EXPECT_FLOAT_EQ(on_line.x, kArea + 255.0f);
  EXPECT_FLOAT_EQ(on_line.y, 847.0f);
  EXPECT_FLOAT_EQ(on_line.sx, 1.2f);
  EXPECT_FLOAT_EQ(on_line.sy, 1.2f);
  // Frame 0 of the long strip: 18 rows.
  EXPECT_EQ(params[1].source->bottom - params[1].source->top, 18.0f);
  const auto ahead = placed(*params[2].world);
  EXPECT_FLOAT_EQ(ahead.x, kArea + 369.0f);
  EXPECT_NEAR(ahead.y, 847.0f - 2.6f * 329.0625f, 1e-3);

  // Fully gone 90 px below the line.
  EXPECT_EQ(placed(*frame(10.0 + 35.0 / 329.0625)[0].world).sx, 0.0f);
  // A finished play (index −1) draws nothing.
  *const_cast<vxk::RwLockEx<std::int32_t>&>(context.play_info->read()->first_chip_index).write() = -1;
  EXPECT_TRUE(frame(10.0).empty());
}

TEST_F(DrumChips, KindsVolumeMarksAndHiddenChips) {
  activate(entity);
  edit_config([](Config& c) { c.ShowBassMarker = true; });
  add_chip(ChipKind::Snare, 10.0, 0);       // volume 0: full width, 0.3 of its height
  add_chip(ChipKind::Bass, 10.0, 7);        // Bass lane: height × 1.2 more, mark 20 px right
  add_chip(ChipKind::LeftCrash, 10.0, 0);   // cymbals never scale by volume
  add_chip(ChipKind::BPM, 10.0);            // no display lane: skipped, the walk goes on
  add_chip(ChipKind::LeftBass, 10.0, 7);    // left bass: mark 20 px left
  add_chip(ChipKind::HiHat_Open, 10.0, 7);  // hi-hat bar plus the open mark on the foot lane's centre
  add_chip(ChipKind::Tom1, 10.0);           // hit already: display flag clear
  load_chart();
  {
    const auto info = context.play_info->read();
    (*const_cast<vxk::RwLockEx<std::unordered_map<std::uint64_t, zorvan_core::play_info::ChipPlayState>>&>(
          info->chip_play_states)
          .write())[chips.back().id]
        .display = 0;
  }
  const auto params = frame(10.0);
  ASSERT_EQ(params.size(), 8u);
  const auto snare = placed(*params[0].world);
  EXPECT_FLOAT_EQ(snare.sx, 1.2f);
  EXPECT_NEAR(snare.sy, 0.36f, 1e-6);
  EXPECT_NEAR(placed(*params[1].world).sy, 1.44f, 1e-6);
  EXPECT_FLOAT_EQ(placed(*params[2].world).x, kArea + 452.0f + 20.0f);
  EXPECT_FLOAT_EQ(placed(*params[3].world).sx, 1.2f);
  EXPECT_FLOAT_EQ(placed(*params[3].world).x, kArea + 45.0f);
  EXPECT_FLOAT_EQ(placed(*params[5].world).x, kArea + 452.0f - 20.0f);
  EXPECT_FLOAT_EQ(placed(*params[6].world).x, kArea + 127.0f);
  EXPECT_FLOAT_EQ(placed(*params[7].world).x, kArea + 127.0f);
  EXPECT_EQ(params[7].source->right - params[7].source->left, 75.0f);
}

class GamersChips : public PlayScreenFixture {
 protected:
  void SetUp() override {
    PlayScreenFixture::SetUp();
    edit_config([](Config& c) { c.PlayMode = zorvan_core::stored::config::PlayMode::Gamers; });
  }
  std::vector<TextureDrawParam> frame(double now) {
    const auto config = context.config->read();
    return entity->lock_typed()->layout(context, now, *config, target->size);
  }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<DrumChipGamersEntity>> entity =
      make_entity<DrumChipGamersEntity>();
};

TEST_F(GamersChips, ColumnsAnimationAndShrink) {
  activate(entity);
  add_chip(ChipKind::Snare, 10.0);
  add_chip(ChipKind::LeftCrash, 10.0);
  add_chip(ChipKind::Bass, 10.0);
  add_chip(ChipKind::HiHat_Open, 10.0 - 55.0 / 329.0625);
  load_chart();
  frame(10.0);      // a frame at the start reads the counters from 0
  advance_ms(150);  // background counter at 50: p = 0.25
  auto params = frame(10.0);
  ASSERT_EQ(params.size(), 8u);
  // Snare: no animation; body at the centre of its column (260, 83 wide) on the hit line.
  EXPECT_FLOAT_EQ(placed(*params[1].world).x, kArea + 260.0f + 83.0f / 2.0f);
  EXPECT_FLOAT_EQ(placed(*params[1].world).y, 847.0f);
  // Cymbal background squashed: 1.2 wide, 0.8 high.
  EXPECT_NEAR(placed(*params[2].world).sx, 1.2f, 1e-5);
  EXPECT_NEAR(placed(*params[2].world).sy, 0.8f, 1e-5);
  // Bass background turned by 0.2π.
  const auto& bass = *params[4].world;
  EXPECT_NEAR(std::atan2(bass.at(0, 1), bass.at(0, 0)), 0.2 * 3.14159265, 1e-4);
  // The open hi-hat is drawn as the HiHat block, at half size 55 px below the line.
  EXPECT_EQ(params[7].source->right - params[7].source->left, 71.0f);
  EXPECT_NEAR(placed(*params[7].world).sx, 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(placed(*params[7].world).x, kArea + 109.0f + 71.0f / 2.0f);  // the hi-hat column (109, 71)

  edit_config([](Config& c) { c.GamersLaneLayout = T::TypeB; });
  params = frame(10.0);
  EXPECT_FLOAT_EQ(placed(*params[1].world).x, kArea + 183.0f + 83.0f / 2.0f);  // TypeB's snare column (183, 83)
}

}  // namespace
