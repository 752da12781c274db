// The play screen around the lanes: the drum kit and hit bar, the Gamers pads, the foot markers, the scroll
// speed and its easing, the fast-forward mark, the lane frame and the bar lines' thickness.
#include <gtest/gtest.h>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include <cmath>

#include "stage07_play/drumskit_and_hitbar_entity.hpp"
#include "stage07_play/drumskit_and_hitbar_gamers_entity.hpp"
#include "stage07_play/fast_forward_entity.hpp"
#include "stage07_play/foot_indicator_entity.hpp"
#include "stage07_play/lane_frame_entity.hpp"
#include "stage07_play/part_beat_line_entity.hpp"
#include "stage07_play/scroll_speed_entity.hpp"
#include "support/play_screen_fixture.hpp"

namespace {

using namespace zorvan_stages::stage07_play;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::placed;
using zorvan_stages::test::PlayScreenFixture;
using L = 表示レーン種別;
using zorvan_stages::test::Config;

TEST(DrumKitLayout, ReadsTheLayoutAndRefusesBrokenTexts) {
  const auto layout = read_drum_kit_layout(
      "RectangleMap:\n    Bar: [0, 946, 808, 78]\nCenterPosition:\n    Bar: [939, 848]\n    HiHatTop: [681, 931.5]\n");
  ASSERT_TRUE(layout.has_value());
  // The four numbers are left, top, width and height, while the rectangle keeps its edges: right
  // is 0 + 808 and bottom is 946 + 78 = 1024.
  EXPECT_EQ(layout->rects.at(パーツ::Bar).right, 808.0f);
  EXPECT_EQ(layout->rects.at(パーツ::Bar).bottom, 1024.0f);
  EXPECT_EQ(layout->centers.at(パーツ::HiHatTop).y, 931.5f);
  EXPECT_TRUE(read_drum_kit_layout("Other: 1\n").has_value()) << "missing sections read nothing";
  const auto empty = read_drum_kit_layout("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_NE(empty.error().to_string().find("YAMLが空です。"), std::string::npos);
  // The list is never closed, so the parser fails; that comes back as an error value, as the empty
  // text does, and does not end the process.
  EXPECT_FALSE(read_drum_kit_layout("RectangleMap: [1, 2\n").has_value());
}

// Text that parses but breaks the layout's rules ends the process instead of returning an error.
// Each text breaks one rule: a key that names no part, three numbers for a rectangle, an X that is
// no number.
TEST(DrumKitLayout, MalformedEntriesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(static_cast<void>(read_drum_kit_layout("RectangleMap:\n    Cowbell: [0, 0, 1, 1]\n")),
               "キーがパーツ列挙子名じゃないぞ");
  EXPECT_DEATH(static_cast<void>(read_drum_kit_layout("RectangleMap:\n    Bar: [0, 0, 1]\n")),
               "RectangleMap の値が 4 つじゃないぞ");
  EXPECT_DEATH(static_cast<void>(read_drum_kit_layout("CenterPosition:\n    Bar: [x, 1]\n")),
               "CenterPosition の X 値が不正だぞ");
}

// The results follow value × 80 with the fraction dropped: 0.01 gives 0.8 and so 0, where rounding
// would give 1. 3.1875 gives exactly 255, the most a byte holds; negative values and NaN give 0.
TEST(HiHatPedal, ControlValueAndOpenness) {
  EXPECT_EQ(hihat_control_value(1.0), 80);
  EXPECT_EQ(hihat_control_value(0.3), 24);
  EXPECT_EQ(hihat_control_value(0.01), 0);
  EXPECT_EQ(hihat_control_value(-0.5), 0);
  EXPECT_EQ(hihat_control_value(3.1875), 255);
  EXPECT_EQ(hihat_control_value(std::nan("")), 0);
}

class DrumKit : public PlayScreenFixture {
 protected:
  void update() { ASSERT_TRUE(entity->lock_typed()->update(context, target).has_value()); }
  float offset(パーツ part) { return entity->lock_typed()->offset_of(part); }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<DrumskitAndHitbarEntity>> entity =
      make_entity<DrumskitAndHitbarEntity>();
};

TEST_F(DrumKit, VibrationsAndHiHat) {
  activate(entity);
  update();
  EXPECT_EQ(offset(パーツ::HiHatTop), -20.0f) << "open at activation: lifted 20 px";
  {
    // The block ends this guard before update() locks the same entity again.
    auto kit = entity->lock_typed();
    kit->vibrate(L::Snare);
    kit->vibrate(L::Bass);
    kit->vibrate(L::Tom2);
    kit->vibrate(L::LeftFoot);  // no part follows it
    kit->vibrate(L::Unknown);
  }
  update();  // p = 0: nothing moves yet
  EXPECT_EQ(offset(パーツ::Snare), 0.0f);
  advance_ms(15);  // p = 0.05
  update();
  // The offset is 4 × cos(p × π/2) × sin(p × 10π), five swings that fade to nothing by p = 1. At p
  // = 0.05 the sine is at its peak of 1 and the cosine is 0.9969, which gives about 3.988 px. 15
  // ms for p = 0.05 makes the whole vibration 300 ms.
  EXPECT_NEAR(offset(パーツ::Snare), 4.0f * std::cos(0.05f * 1.5707964f) * std::sin(0.05f * 31.415928f), 1e-5);
  EXPECT_NEAR(offset(パーツ::Snare), 3.99f, 0.01f);
  const float bass = offset(パーツ::Bass);
  EXPECT_NE(bass, 0.0f);
  EXPECT_EQ(offset(パーツ::HighTom), bass) << "a bass hit shakes both rack toms";
  EXPECT_NE(offset(パーツ::LowTom), bass) << "Tom2 adds its own";
  EXPECT_EQ(offset(パーツ::Bar), 0.0f);
  advance_ms(300);
  update();
  EXPECT_EQ(offset(パーツ::Snare), 0.0f);

  for (const auto& [value, lift] : {std::pair{0, -20.0f}, {40, -10.0f}, {200, 0.0f}}) {
    entity->lock_typed()->set_hihat_openness(static_cast<std::uint8_t>(value));
    update();
    EXPECT_FLOAT_EQ(offset(パーツ::HiHatTop), lift) << value;
  }
}

TEST_F(DrumKit, ShowFlagsChooseTheParts) {
  activate(entity);
  update();
  auto parts = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(parts.size(), 14u);
  EXPECT_FLOAT_EQ(placed(*parts[0].world).x, 939.0f);
  EXPECT_FLOAT_EQ(placed(*parts[0].world).y, 848.0f);
  *entity->lock_typed()->show_hitbar.write() = false;
  EXPECT_EQ(entity->lock_typed()->layout(target->size).size(), 13u);
  *entity->lock_typed()->show_hitbar.write() = true;
  *entity->lock_typed()->show_drumkit.write() = false;
  parts = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].source->right - parts[0].source->left, 808.0f);
}

TEST_F(PlayScreenFixture, GamersPadsDipAndGlow) {
  const auto entity = make_entity<DrumskitAndHitbarGamersEntity>();
  activate(entity);
  auto params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 11u) << "ten pads (Unknown's is empty) and the bar";
  for (std::size_t i = 0; i + 1 < params.size(); ++i) {
    const float w = params[i].source->right - params[i].source->left;
    if (w == 0.0f) continue;
    // World positions are centres. A pad is 98 px high, so taking off 49 gives its top; in the
    // same way 37 and 46 are half the widths 74 and 92.
    EXPECT_FLOAT_EQ(placed(*params[i].world).y - 49.0f, 840.0f) << "every pad's top at 840 at rest";
    // Each pad fills its TypeA column (541 + the column's left edge): the left foot's at 183, the bass's at 427.
    if (w == 74.0f) {
      EXPECT_FLOAT_EQ(placed(*params[i].world).x - 37.0f, 541.0f + 183.0f);
    }
    if (w == 92.0f) {
      EXPECT_FLOAT_EQ(placed(*params[i].world).x - 46.0f, 541.0f + 427.0f);
    }
  }
  EXPECT_FLOAT_EQ(placed(*params.back().world).y, 847.0f);
  EXPECT_FLOAT_EQ(placed(*params.back().world).x, 541.0f + 390.0f);
  entity->lock_typed()->hit(L::Snare);
  entity->lock_typed()->hit(L::Unknown);
  // The result is dropped: this frame sees the hit before the clock moves, so that the 25 ms count
  // in full.
  entity->lock_typed()->layout(target->size);
  advance_ms(25);
  params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 12u) << "the snare's glow is added";
  for (std::size_t i = 1; i < params.size(); ++i) {
    // Entries with no opacity or a full one are passed over, which leaves the glow. At 25 of 100
    // ms p is 0.25 and sin(π/4) is 0.707: the glow has that opacity and its top sits 18 × 0.707 =
    // 12.7 px below 840.
    if (!params[i].opacity || *params[i].opacity == 1.0f) continue;
    EXPECT_NEAR(*params[i].opacity, std::sin(0.25f * 3.1415927f), 1e-5);
    EXPECT_NEAR(placed(*params[i].world).y - 49.0f, 840.0f + 18.0f * std::sin(0.25f * 3.1415927f), 1e-3);
  }
  *entity->lock_typed()->show_hitbar.write() = false;
  advance_ms(100);
  // A finished counter stays at p = 1, where the f32 sine of π is a hair below zero: the glow's opacity clamps
  // to 0 when drawn.
  params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 11u);
  for (const auto& p : params) EXPECT_LE(*p.opacity, 1.0f);
  EXPECT_EQ(std::count_if(params.begin(), params.end(), [](const auto& p) { return *p.opacity <= 0.0f; }), 1);
}

TEST_F(PlayScreenFixture, FootMarkers) {
  const auto entity = make_entity<FootIndicatorEntity>();
  EXPECT_EQ(entity->lock_typed()->left_foot_pedal, 0);
  activate(entity);
  EXPECT_EQ(entity->lock_typed()->left_foot_pedal, 1);
  auto params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_FLOAT_EQ(placed(*params[0].world).x, 1019.5f);
  EXPECT_FLOAT_EQ(placed(*params[0].world).y, 1039.5f);
  EXPECT_FLOAT_EQ(placed(*params[1].world).x, 664.5f);
  // The pedal number places the second marker: 1 puts it at x 664.5, 2 at 944.5, 280 px further
  // right.
  entity->lock_typed()->left_foot_pedal = 2;
  params = entity->lock_typed()->layout(target->size);
  EXPECT_FLOAT_EQ(placed(*params[1].world).x, 944.5f);
}

class ScrollSpeed : public PlayScreenFixture {
 protected:
  // Reads the speed from the shared play info, where the entity's eased value arrives, and not
  // from the entity.
  double factor() { return *context.play_info->read()->scroll_speed.read(); }
  void frame() { ASSERT_TRUE(entity->lock_typed()->update(context, target).has_value()); }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<ScrollSpeedEntity>> entity = make_entity<ScrollSpeedEntity>();
};

TEST_F(ScrollSpeed, EasesTowardsTheSettingByStepsOfTime) {
  edit_config([](Config& c) { c.ScrollSpeed = 1.0; });
  activate(entity);
  EXPECT_EQ(factor(), 1.0);
  *entity->lock_typed()->target_speed.write() = 2.0;
  frame();  // the change begins
  EXPECT_EQ(factor(), 1.0);
  frame();
  for (int ms = 10; ms <= 400; ms += 10) {
    advance_ms(10);
    frame();
    // Each 10 ms step adds 0.025, so 1.0 to 2.0 takes 40 steps. The tolerance allows for the
    // rounding that these additions gather.
    EXPECT_NEAR(factor(), std::min(2.0, 1.0 + 0.025 * ms / 10), 1e-9) << ms;
  }
  // One step past the goal: the clamp sets the speed to the setting itself, so an exact comparison
  // holds whatever rounding was left.
  advance_ms(10);
  frame();
  EXPECT_EQ(factor(), 2.0) << "lands exactly on the setting";
  // A stall of 100 ms applies ten steps at once; an overshoot is clamped to the setting.
  *entity->lock_typed()->target_speed.write() = 1.26;
  frame();
  frame();
  advance_ms(100);
  frame();
  // Ten steps of 0.025 take 0.25 from 2.0. The 300 ms after it would take 0.75 more and reach 1.0,
  // below 1.26, so the clamp has to work downwards too.
  EXPECT_NEAR(factor(), 1.75, 1e-9);
  advance_ms(300);
  frame();
  EXPECT_EQ(factor(), 1.26);
  // Reset lands at once.
  *entity->lock_typed()->target_speed.write() = 3.0;
  ASSERT_TRUE(entity->lock_typed()->reset(context).has_value());
  EXPECT_EQ(factor(), 3.0);
  EXPECT_EQ(ScrollSpeedEntity::speed_text(1.0), "1.00");
  EXPECT_EQ(ScrollSpeedEntity::speed_text(0.5), "0.50");
  EXPECT_EQ(ScrollSpeedEntity::speed_text(8.0), "8.00");
}

TEST_F(PlayScreenFixture, FastForwardMarks) {
  const auto entity = make_entity<FastForwardEntity>();
  activate(entity);
  EXPECT_TRUE(entity->lock_typed()->layout().empty());
  entity->lock_typed()->show_forward();
  entity->lock_typed()->layout();
  advance_ms(150);
  auto draws = entity->lock_typed()->layout();
  ASSERT_EQ(draws.size(), 2u);
  // In these matrices the diagonal holds the scale and row 3 the shift, so at(3, 1) is the
  // vertical offset. The two draws of one mark have separate scales and opacities at the same
  // moment.
  EXPECT_FLOAT_EQ(draws[0].world.at(0, 0), 2.5f);
  EXPECT_FLOAT_EQ(draws[0].world.at(3, 1), 10.0f);
  EXPECT_FLOAT_EQ(draws[0].opacity, 0.875f);
  EXPECT_FLOAT_EQ(draws[1].world.at(0, 0), 2.0f);
  EXPECT_FLOAT_EQ(draws[1].opacity, 0.5f);
  // A backward jump cancels the forward mark at once and points down.
  entity->lock_typed()->show_backward();
  draws = entity->lock_typed()->layout();
  ASSERT_EQ(draws.size(), 2u);
  // A negative vertical scale turns the picture upside down. No time has passed since the jump, so
  // the shift is still 0.
  EXPECT_FLOAT_EQ(draws[0].world.at(1, 1), -2.0f);
  EXPECT_FLOAT_EQ(draws[0].world.at(3, 1), 0.0f);
  advance_ms(300);
  EXPECT_TRUE(entity->lock_typed()->layout().empty()) << "a finished mark disappears";
}

TEST_F(PlayScreenFixture, DrummersLaneFrameBands) {
  const auto entity = make_entity<LaneFrameEntity>();
  activate(entity);
  // The first draw follows this value, while the Snare band checked below keeps its 0.8.
  entity->lock_typed()->lane_opacity = 0.0f;
  const auto params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 10u);
  EXPECT_EQ(*params[0].opacity, 0.0f);
  // The Snare band, 3 px wide from one pixel left of the lane's centre (541 + 255), over the whole height.
  const auto snare = placed(*params[4].world);
  EXPECT_FLOAT_EQ(snare.x - 1.5f, 541.0f + 255.0f - 1.0f);
  EXPECT_FLOAT_EQ(snare.y, 540.0f);
  EXPECT_FLOAT_EQ(snare.sy * 8.0f, 1080.0f);
  EXPECT_FLOAT_EQ(*params[4].opacity, 0.8f);
}

TEST(BarLines, ThicknessAndNumbers) {
  // The result is 2 × 1080 / client height but not under 2: 576 gives 3.75, which scaled by 576 /
  // 1080 is 2 again, while 2160 would give 1 and is raised to 2.
  EXPECT_FLOAT_EQ(PartBeatLineEntity::line_thickness(1080.0f, 576.0f), 3.75f);
  EXPECT_FLOAT_EQ(PartBeatLineEntity::line_thickness(1080.0f, 1080.0f), 2.0f);
  EXPECT_FLOAT_EQ(PartBeatLineEntity::line_thickness(1080.0f, 2160.0f), 2.0f);
  // A minimised window has no client height.
  EXPECT_FLOAT_EQ(PartBeatLineEntity::line_thickness(1080.0f, 0.0f), 2.0f);
  EXPECT_FLOAT_EQ(PartBeatLineEntity::line_thickness(1080.0f, -5.0f), 2.0f);
  EXPECT_EQ(PartBeatLineEntity::bar_number_text(12), "12");
  EXPECT_EQ(PartBeatLineEntity::bar_number_text(-1), "-1");
}

// A line drawn after a held-back bar number must go before it only where their rows meet.
TEST(BarLines, ALineCrossesAHeldNumberOnlyWhereTheirRowsMeet) {
  using Rows = PartBeatLineEntity::Rows;
  // Each entry is a top and a bottom. Touching ends do not count as meeting, so a line from 10 to
  // 14 does not cross the number that starts at 14.
  const std::vector<Rows> held = {{0.0f, 5.0f}, {14.0f, 30.0f}};
  const struct {
    Rows line;
    bool crosses;
  } cases[] = {
      {{10.0f, 14.0f}, false},                          // ends where a number starts
      {{10.0f, 15.0f}, true},  {{20.0f, 22.0f}, true},  // inside a number
      {{30.0f, 33.0f}, false},                          // starts where a number ends
      {{6.0f, 13.0f}, false},                           // between two numbers
      {{-5.0f, 40.0f}, true},                           // over both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.top);
    EXPECT_EQ(PartBeatLineEntity::crosses_any(held, c.line), c.crosses);
  }
  EXPECT_FALSE(PartBeatLineEntity::crosses_any({}, {0.0f, 100.0f}));
}

}  // namespace
