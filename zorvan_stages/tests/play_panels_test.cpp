// The play screen's panels without a display: the texts they show, where their sprites go, and how their
// animations and counters move with the clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_stages_common/src/widget.hpp>

#include "stage07_play/achievement_entity.hpp"
#include "stage07_play/combo_entity.hpp"
#include "stage07_play/excite_gauge_entity.hpp"
#include "stage07_play/fast_slow_graph.hpp"
#include "stage07_play/fill_in_bar.hpp"
#include "stage07_play/loop_section_entity.hpp"
#include "stage07_play/movie_fit.hpp"
#include "stage07_play/phase_panel_entity.hpp"
#include "stage07_play/play_duration_entity.hpp"
#include "stage07_play/player_info.hpp"
#include "stage07_play/score_title_panel_entity.hpp"
#include "stage07_play/stage_num_panel.hpp"
#include "support/panel_context.hpp"

namespace zorvan_stages::stage07_play {
namespace {

using ::testing::HasSubstr;
using vxk::graphics::RectangleMap;
using vxk::graphics::SizeF;
using vxk::graphics::TextureDrawParam;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;

// The tests below turn world positions into screen ones with half of this size: x + 960 and 540 −
// y, since the world origin is the screen's centre and its y grows upwards.
constexpr SizeF kScreen{1920.0f, 1080.0f};

/// Where an entry's quad lands on the screen: its centre and drawn size, given the texture's own transform.
struct Placed {
  // x and y are the centre in pixels from the top left corner, so an edge is the centre plus or
  // minus half of w or h.
  float x, y, w, h;
};
// Works only for entries that are moved and scaled: the size comes from the matrix diagonal alone,
// so a turned quad would give a wrong w and h. The entry must have a source rectangle, as it is
// dereferenced unchecked.
Placed placed(const TextureDrawParam& p, const vxk::math::Matrix4x4& texture_world = vxk::math::Matrix4x4::identity()) {
  // The entry's own matrix is applied first and the texture's second, so a scale in the texture's
  // transform also stretches the entry's offsets. An entry without a matrix counts as unmoved.
  const auto m = p.world.value_or(vxk::math::Matrix4x4::identity()) * texture_world;
  const auto& s = *p.source;
  return {m.at(3, 0) + kScreen.width / 2.0f, kScreen.height / 2.0f - m.at(3, 1), s.width() * m.at(0, 0),
          s.height() * m.at(1, 1)};
}

// A map that cannot be loaded fails the test here but still returns an empty map, so the caller
// runs on instead of dereferencing an empty optional.
RectangleMap map_of(std::string_view name) {
  auto map = zorvan_stages_common::load_map(name);
  EXPECT_TRUE(map.has_value()) << name;
  return map ? *map : RectangleMap{};
}

TEST(PlayDurationTest, FormatsMinutesAndFromOneHourHours) {
  struct Case {
    vxk::Duration d;
    const char* text;
  };
  // 192.9 s gives 03:12, so the fraction is cut off and not rounded. The cases around one hour pin
  // the switch of form: 3599 s is 59:59, while 3605 s gains an hours field.
  for (const Case& c :
       {Case{vxk::Duration::from_millis(192'900), "03:12"}, Case{{296, 0}, "04:56"}, Case{{0, 0}, "00:00"},
        Case{{59, 0}, "00:59"}, Case{{600, 0}, "10:00"}, Case{{3599, 0}, "59:59"}, Case{{3605, 0}, "01:00:05"},
        Case{{7199, 0}, "01:59:59"}, Case{{7200, 0}, "02:00:00"}, Case{{7384, 0}, "02:03:04"}}) {
    EXPECT_EQ(format_duration(c.d), c.text) << c.d.secs;
  }
  PlayDurationEntity entity;
  entity.remaining = vxk::Duration::from_millis(192'900);
  entity.total = {296, 0};
  EXPECT_EQ(entity.text(), "03:12/04:56");
}

TEST(AchievementTest, SplitsTheRateIntoALargeHeadAndASmallTail) {
  struct Case {
    float rate;
    const char* head;
    const char* tail;
  };
  // The text is filled with "o" on the left to seven characters and cut after the fourth, not at
  // the point: 5.5 becomes "oo5.50%", then "oo5." and "50%". With 1234.5 the four digits use up
  // the head and the point moves into the tail.
  for (const Case& c : {Case{0.0f, "oo0.", "00%"}, Case{98.76f, "o98.", "76%"}, Case{5.5f, "oo5.", "50%"},
                        Case{100.0f, "100.", "00%"}, Case{1234.5f, "1234", ".50%"}}) {
    const auto [head, tail] = rate_texts(c.rate);
    EXPECT_EQ(head, c.head) << c.rate;
    EXPECT_EQ(tail, c.tail) << c.rate;
  }
  AchievementEntity entity;
  entity.position = {36.0f, 195.0f};
  const auto head = entity.head_placement(kScreen);
  const auto tail = entity.tail_placement(kScreen);
  EXPECT_NEAR(head.at(3, 0) + 960.0f, 265.3f, 0.05f);
  EXPECT_NEAR(540.0f - head.at(3, 1), 249.0f, 0.05f);
  EXPECT_NEAR(tail.at(3, 0) + 960.0f, 408.3f, 0.05f);
  EXPECT_NEAR(540.0f - tail.at(3, 1), 258.4f, 0.05f);
  EXPECT_EQ(AchievementEntity::panel_of("ja-JP"), "play/achievement_ja.png");
  // Only the whole locale "ja-JP" selects the Japanese panel; the bare language falls back to the
  // English one.
  EXPECT_EQ(AchievementEntity::panel_of("ja"), "play/achievement_en.png");
}

TEST(StageNumPanelTest, RefreshKeepsOneLineAndNeedsAnActivePanel) {
  test::PanelContext pc;
  pc.context.play_info->write()->zscf_score = std::make_shared<vxk::RwLockEx<zscformat::score::ZscfScore>>();
  const auto panel = make_entity<StageNumPanel>();
  // A death test runs its statement in a child process, so the panel in this process is untouched
  // and can still be activated below.
  EXPECT_DEATH(static_cast<void>(panel->lock_typed()->refresh(pc.context)),
               HasSubstr("バグ: 非活性化状態で呼び出されたぞ！"));
  EntitySystem::activate(pc.context, *panel, pc.target);
  *pc.context.play_info->write()->stage_number.write() = 2;
  // Called twice on purpose: a refresh that appended its line instead of replacing it would leave
  // two lines in the console.
  ASSERT_TRUE(panel->lock_typed()->refresh(pc.context));
  ASSERT_TRUE(panel->lock_typed()->refresh(pc.context));
  const auto lines = *panel->lock_typed()->console()->lock_typed()->lines->read();
  EXPECT_EQ(lines, std::vector<std::string>{"2nd STAGE"});
}

TEST(PhasePanelTest, TheMarkerClimbsWithTheClampedValueAndTheArrowsSweep) {
  const zorvan_stages_common::PointF start{1404.0f, 831.0f};
  struct Case {
    float value;
    float y;
  };
  // The marker's y is 831 − 640 × value with the value clamped to 0..1: 0.25 gives 831 − 160 =
  // 671, and 1.3 stops at 191 like 1.0. NaN is treated as 0, so the marker stays at its start.
  for (const Case& c : {Case{0.0f, 831.0f}, Case{0.25f, 671.0f}, Case{1.0f, 191.0f}, Case{-0.2f, 831.0f},
                        Case{1.3f, 191.0f}, Case{std::nanf(""), 831.0f}}) {
    const auto a = PhasePanelEntity::anchor(start, 640.0f, c.value);
    EXPECT_FLOAT_EQ(a.x, 1404.0f);
    EXPECT_FLOAT_EQ(a.y, c.y) << c.value;
  }
  const auto entries = PhasePanelEntity::entries(map_of("play/phase_panel.yaml"), 0.5f, 0.5f);
  ASSERT_EQ(entries.size(), 3u);
  // The entries are placed relative to the panel's anchor, so this transform is needed to get
  // screen positions: the marker lands on the anchor itself and the two arrows 17.5 pixels to
  // either side of it.
  const auto world = zorvan_stages_common::centred_at(1404.0f, 831.0f, kScreen);
  EXPECT_FLOAT_EQ(placed(entries[0], world).x, 1404.0f);
  EXPECT_FLOAT_EQ(placed(entries[1], world).x, 1386.5f);
  EXPECT_FLOAT_EQ(placed(entries[2], world).x, 1421.5f);
}

TEST(PhasePanelTest, ResetPutsTheMarkerBackAndNeedsAnActivePanel) {
  test::PanelContext pc;
  const auto panel = make_entity<PhasePanelEntity>();
  EXPECT_DEATH(panel->lock_typed()->reset(), HasSubstr("バグ: 非活性化状態で呼び出されたぞ！"));
  EntitySystem::activate(pc.context, *panel, pc.target);
  // Moved off 0 first, otherwise a reset that does nothing would pass as well.
  panel->lock_typed()->value = 0.6f;
  panel->lock_typed()->reset();
  EXPECT_EQ(panel->lock_typed()->value, 0.0f);
}

TEST(FillInBarTest, GaugesFillUpwardsAndFlashGoldWhenASectionEnds) {
  // The bar reads the time through this variable, captured by reference, so the test moves the
  // clock by assigning to it and never waits.
  double now = 10.0;
  FillInBarEntity bar([&] { return now; });
  bar.top = 119.0f;
  const RectangleMap sprites = map_of("play/fillin_bar.yaml");
  zorvan_stages_common::AppContext context;

  bar.value = 0.5f;
  // This update lets the bar take note of a positive value. The flash further down depends on it,
  // because it starts when an update finds 0 after such a value.
  ASSERT_TRUE(bar.update(context, {}));
  auto entries = bar.entries(sprites, kScreen, bar.flash_opacity());
  ASSERT_EQ(entries.size(), 4u);
  // The gauges stand on y = 915 and grow upwards from a full height of 709: at 0.5 they are 354.5
  // high and reach 915 − 354.5 = 560.5.
  for (const std::size_t i : {2u, 3u}) {
    const Placed g = placed(entries[i]);
    EXPECT_FLOAT_EQ(g.h, 354.5f);
    EXPECT_FLOAT_EQ(g.y + g.h / 2.0f, 915.0f);
    EXPECT_FLOAT_EQ(g.y - g.h / 2.0f, 560.5f);
  }
  // Subtracting 6.5, half the gauge's width, gives the left edges. The right gauge ends at 1901 +
  // 13 = 1914, which leaves 6 pixels to the screen's edge just as on the left.
  EXPECT_FLOAT_EQ(placed(entries[2]).x - 6.5f, 6.0f);
  EXPECT_FLOAT_EQ(placed(entries[3]).x - 6.5f, 1901.0f);

  // The section ends: the gauges empty at once and the gold overlays fade over a second.
  bar.value = 0.0f;
  // The drop from 0.5 to 0 is noticed in this call, so the fade is timed from now = 10.
  ASSERT_TRUE(bar.update(context, {}));
  EXPECT_FLOAT_EQ(*bar.flash_opacity(), 1.0f);
  now += 0.5;
  entries = bar.entries(sprites, kScreen, bar.flash_opacity());
  // The four usual entries plus two overlays. The overlays cover the full height from 206 to 915
  // although the gauges beneath them have already shrunk to nothing.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_FLOAT_EQ(placed(entries[2]).h, 0.0f);
  EXPECT_NEAR(*entries[4].opacity, 0.5f, 0.011f);
  const Placed overlay = placed(entries[4]);
  EXPECT_FLOAT_EQ(overlay.y - overlay.h / 2.0f, 206.0f);
  EXPECT_FLOAT_EQ(overlay.y + overlay.h / 2.0f, 915.0f);
  // 1.1 s after the section's end the fade is over. The opacity then rests at 0 and does not go
  // negative, and it still holds a value, unlike before the first flash.
  now += 0.6;
  EXPECT_FLOAT_EQ(*bar.flash_opacity(), 0.0f);
}

TEST(FillInBarTest, NoFlashWithoutAPositiveValueBefore) {
  double now = 10.0;
  FillInBarEntity bar([&] { return now; });
  zorvan_stages_common::AppContext context;
  ASSERT_TRUE(bar.update(context, {}));  // the very first frame, value 0
  // A value that stays at 0 is no end of a section: only a fall from above 0 may start the flash,
  // and without one there is no opacity at all.
  ASSERT_TRUE(bar.update(context, {}));
  EXPECT_FALSE(bar.flash_opacity().has_value());
}

TEST(FastSlowGraphTest, BarsAreCentredAndScaledToTheLargestCount) {
  FastSlowGraphEntity graph;
  graph.position = {140.0f, 740.0f};
  const RectangleMap sprites = map_of("common/color_atlas.yaml");
  // When all counts are 0 there is no largest count to scale by, so the graph gives no bars rather
  // than dividing by zero.
  EXPECT_TRUE(graph.bars({{2, 0}, {7, 0}}, sprites, kScreen).empty());

  // The largest count, 8, takes the full 130 pixels, so 4 gets 4 / 8 × 130 = 65. Classes without a
  // count keep a bar of zero width, which is why an index into the result is also the class
  // number.
  const auto bars = graph.bars({{2, 4}, {7, 8}}, sprites, kScreen);
  ASSERT_EQ(bars.size(), 11u);
  EXPECT_FLOAT_EQ(placed(bars[7]).w, 130.0f);
  EXPECT_FLOAT_EQ(placed(bars[2]).w, 65.0f);
  EXPECT_FLOAT_EQ(placed(bars[0]).w, 0.0f);
  for (const std::size_t j : {2u, 7u}) EXPECT_FLOAT_EQ(placed(bars[j]).x, 264.0f);
  // The rows are 10 pixels apart: class 0 lies at 797 and class 10 at 797 + 10 × 10 = 897.
  EXPECT_FLOAT_EQ(placed(bars[0]).y, 797.0f);
  EXPECT_FLOAT_EQ(placed(bars[10]).y, 897.0f);
  EXPECT_EQ(*bars[2].source, sprites.get("SkyBlue"));
  EXPECT_EQ(*bars[5].source, sprites.get("Yellow"));
  EXPECT_EQ(*bars[7].source, sprites.get("Orange"));
}

TEST(ExciteGaugeTest, ValuesAreClampedAndTheBarIsColouredByWhatItShows) {
  ExciteGaugeEntity gauge;
  // NaN must be caught apart from the ordinary limits, since every ordered comparison with it is
  // false; it ends up as 0.
  for (const auto& [in, out] : {std::pair{1.7, 1.0}, {-0.3, 0.0}, {0.4, 0.4}, {std::nan(""), 0.0}}) {
    gauge.set_value(in);
    EXPECT_EQ(*gauge.gauge_value->read(), out) << in;
  }
  const RectangleMap sprites = map_of("play/gauge.yaml");
  struct Case {
    double shown;
    const char* sprite;
    float length;
  };
  // The length is 556 × the shown value, clamped to 0..1: 0.2 gives 111.2. The danger colour ends
  // just below 0.25, which already counts as normal, and the top colour needs a full 1.0. The
  // glide can carry the shown value outside 0..1, so 1.1 and −0.1 must still give a valid bar.
  for (const Case& c :
       {Case{0.2, "DangerGauge", 111.2f}, Case{0.25, "NormalGauge", 139.0f}, Case{0.75, "NormalGauge", 417.0f},
        Case{1.0, "MaxGauge", 556.0f}, Case{1.1, "MaxGauge", 556.0f}, Case{-0.1, "DangerGauge", 0.0f}}) {
    const auto entry = ExciteGaugeEntity::bar(sprites, c.shown, kScreen);
    EXPECT_EQ(*entry.source, sprites.get(c.sprite)) << c.shown;
    const Placed p = placed(entry);
    EXPECT_NEAR(p.w, c.length, 0.01f) << c.shown;
    // The left edge stays at 647 for every length, so the bar grows to the right only.
    EXPECT_NEAR(p.x - p.w / 2.0f, 647.0f, 0.01f);
    EXPECT_FLOAT_EQ(p.y, 60.5f);
    EXPECT_FLOAT_EQ(p.h, 35.0f);
  }
}

TEST(ExciteGaugeTest, TheBarGlidesToTheTargetAndAnUnchangedTargetSchedulesNothing) {
  test::PanelContext pc;
  const auto gauge = make_entity<ExciteGaugeEntity>();
  EXPECT_DEATH(static_cast<void>(gauge->lock_typed()->refresh(pc.context)),
               HasSubstr("バグ: 非活性化状態で呼び出されたぞ！"));
  EntitySystem::activate(pc.context, *gauge, pc.target);  // the play's result starts at 0.75
  EXPECT_EQ(*gauge->lock_typed()->gauge_value->read(), 0.75);
  // The first update starts the glide from 0 towards 0.75: half the way, 0.375, is reached at
  // 100.2 and the target at 100.4, before the bounces.
  ASSERT_TRUE(gauge->lock_typed()->update(pc.context, pc.target));
  pc.animate_to(100.2);
  EXPECT_NEAR(*gauge->lock_typed()->displayed_value(), 0.375, 1e-9);
  // The glide is half done here. Starting it again from 0.375 would delay its arrival, and the bar
  // would not yet be at 0.75 at 100.4.
  ASSERT_TRUE(gauge->lock_typed()->update(pc.context, pc.target));  // same target: no new storyboard
  pc.animate_to(100.4);
  EXPECT_NEAR(*gauge->lock_typed()->displayed_value(), 0.75, 1e-9);
  pc.animate_to(100.5);
  EXPECT_GT(*gauge->lock_typed()->displayed_value(), 0.75);  // the first bounce overshoots
  pc.animate_to(101.0);
  EXPECT_NEAR(*gauge->lock_typed()->displayed_value(), 0.75, 1e-9);
}

class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    combo->lock_typed()->image_variant = 2;
    EntitySystem::activate(pc.context, *combo, pc.target);
    // Well below the top edge: the digits fall their whole way.
    combo->lock_typed()->set_layout(zorvan_core::stored::config::ComboPositionType::RightOfLane);
  }
  // Stores the combo and runs one update, but draws nothing. The write locks are temporaries that
  // end with their statement, so the update can lock the play info itself. A failed ASSERT_TRUE
  // leaves only this helper; the calling test goes on.
  void set_combo(std::uint32_t value) {
    pc.context.play_info->write()->play_result.write()->combo = value;
    ASSERT_TRUE(combo->lock_typed()->update(pc.context, pc.target));
  }
  // Tests that look at what a new value changes draw the old value first, even when they drop the
  // result, so that the digits have something to differ from.
  ComboEntity::Frame frame() { return combo->lock_typed()->prepare_frame(pc.context, kScreen, &sprites); }

  test::PanelContext pc;
  // Declared after the context so that it is destroyed before it, as members go in reverse order.
  std::shared_ptr<zorvan_core::entity_system::EntityCell<ComboEntity>> combo = make_entity<ComboEntity>();
  RectangleMap sprites = map_of("play/combo_small.yaml");
};

TEST_F(ComboTest, ValuesUnderTenAreNotShownAndDigitsFallIn) {
  // Short numbers are filled with "o" to four characters, and anything above four digits is held
  // at 9999: 12345 does not become its first or last four digits.
  EXPECT_EQ(combo_text(57), "oo57");
  EXPECT_EQ(combo_text(1234), "1234");
  EXPECT_EQ(combo_text(12345), "9999");

  set_combo(9);
  EXPECT_FALSE(frame().shown);
  EXPECT_EQ(combo->lock_typed()->digit_text(), "    ");

  set_combo(10);
  auto f = frame();
  ASSERT_TRUE(f.shown);
  EXPECT_EQ(combo->lock_typed()->digit_text(), "oo10");
  // The "o" fill characters yield no entry, so entry 0 is the first real digit and not the first
  // of the four slots.
  ASSERT_EQ(f.entries.size(), 3u);  // two digits and the label
  // Both digits start 70 units above their place; the label sits 70 units below the row.
  EXPECT_FLOAT_EQ(f.entries[0].world->at(3, 1), 70.0f);
  EXPECT_FLOAT_EQ(f.entries[1].world->at(3, 1), 70.0f);
  EXPECT_FLOAT_EQ(f.entries[2].world->at(3, 1), -70.0f);
  // Neighbouring digits 39.97 pixels apart, their row's centre 2.3 pixels right of the display point.
  combo->lock_typed()->set_layout(zorvan_core::stored::config::ComboPositionType::OnExciteGauge);
  // By 101.0 the fall is over, so the positions below are those of digits at rest.
  pc.animate_to(101.0);
  f = frame();
  const Placed a = placed(f.entries[0], f.world);
  const Placed b = placed(f.entries[1], f.world);
  EXPECT_NEAR(b.x - a.x, 39.97f, 0.01f);
  EXPECT_NEAR((a.x + b.x) / 2.0f, 932.32f, 0.01f);
  EXPECT_NEAR(a.y, 54.0f, 0.01f);
  EXPECT_NEAR(a.w, 44.6f, 0.05f);
  EXPECT_NEAR(a.h, 77.1f, 0.05f);
}

TEST_F(ComboTest, OnTheExciteGaugeAFallingDigitStaysBelowTheTopEdge) {
  combo->lock_typed()->set_layout(zorvan_core::stored::config::ComboPositionType::OnExciteGauge);
  // Drawn and left to settle, so that the step to 311 changes the last digit alone: entry 0 is
  // then at rest and entry 2 has just begun to fall.
  set_combo(310);
  auto f = frame();
  pc.animate_to(101.0);
  set_combo(311);
  f = frame();
  ASSERT_EQ(f.entries.size(), 4u);
  const Placed resting = placed(f.entries[0], f.world);
  const Placed falling = placed(f.entries[2], f.world);
  EXPECT_NEAR(resting.y, 54.0f, 0.01f);
  // Higher than its place, but its top on the screen.
  EXPECT_LT(falling.y, resting.y - 10.0f);
  // At rest the digit's top is only about 54 − 77.1 / 2 = 15 pixels below the screen's edge, so in
  // this layout the fall has to start lower than elsewhere. The small negative bound allows for
  // rounding.
  EXPECT_GE(falling.y - falling.h / 2.0f, -0.01f);
}

TEST_F(ComboTest, OnlyChangedDigitsFallAndLeftNeighboursHop) {
  set_combo(57);
  frame();
  pc.animate_to(101.0);
  set_combo(58);
  auto f = frame();
  EXPECT_FLOAT_EQ(f.entries[0].world->at(3, 1), 0.0f);   // the 5 rests
  EXPECT_FLOAT_EQ(f.entries[1].world->at(3, 1), 70.0f);  // the 8 falls

  set_combo(99);
  frame();
  pc.animate_to(102.0);
  // The text goes from "oo99" to "o100", so three slots change at once. The 1 is therefore both a
  // new digit and the left neighbour of a changed one.
  set_combo(100);
  // The update alone has started the milestone; no frame with the new value has been drawn yet.
  EXPECT_TRUE(combo->lock_typed()->milestone()->storyboard);
  f = frame();
  // The 1 is drawn high this frame; the change at the next index turns its slot into a hop.
  EXPECT_FLOAT_EQ(f.entries[0].world->at(3, 1), 70.0f);
  pc.animate_to(102.075);
  f = frame();
  EXPECT_NEAR(f.entries[0].world->at(3, 1), 10.0f, 1e-4);  // halfway up its hop, 0.05 s later
}

TEST_F(ComboTest, TheMilestoneSwellsWhenTheRemainderByAHundredFalls) {
  set_combo(99);
  frame();
  // The remainder falls from 99 to 0, which sets off the milestone.
  set_combo(100);
  pc.animate_to(100.08);
  EXPECT_NEAR(combo->lock_typed()->milestone()->swell->get_value(), 1.25, 1e-9);
  EXPECT_NEAR(combo->lock_typed()->milestone()->shake->get_value(), 6.0, 1e-9);
  pc.animate_to(100.5);
  EXPECT_NEAR(combo->lock_typed()->milestone()->swell->get_value(), 1.0, 1e-9);
  // A broken combo under 10 is not drawn: the next 10 plays the milestone once more (50 > 10).
  set_combo(150);
  // 150 only raises the remainder from 0 to 50 and so starts nothing itself, but it leaves 50 as
  // the remainder the next shown combo is compared with. The 0 in between does not replace it.
  frame();
  set_combo(0);
  set_combo(10);
  pc.animate_to(100.58);
  EXPECT_NEAR(combo->lock_typed()->milestone()->swell->get_value(), 1.25, 1e-9);
}

TEST_F(ComboTest, LayoutsAndResetOnAnInactiveEntity) {
  using zorvan_core::stored::config::ComboPositionType;
  combo->lock_typed()->set_layout(ComboPositionType::OnLane);
  EXPECT_EQ(combo->lock_typed()->opacity, 0.5f);
  combo->lock_typed()->set_layout(ComboPositionType::LeftOfLane);
  EXPECT_EQ(combo->lock_typed()->scale.x, 1.25f);
  EXPECT_EQ(combo->lock_typed()->position.x, 324.0f);
  const auto idle = make_entity<ComboEntity>();
  EXPECT_DEATH(static_cast<void>(idle->lock_typed()->reset(pc.context)),
               HasSubstr("バグ: 非活性化状態で呼び出されたぞ！"));
}

class LoopSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto play_info = pc.context.play_info->write();
    *play_info->score_length.write() = {100, 0};
    play_info->current_score = score;
    // The test and the play info share this one chart, so chips added later through add() are seen
    // by the entity too.
    chart = std::make_shared<vxk::RwLockEx<zscformat::score::ZscfScore>>();
    play_info->zscf_score = chart;
  }
  // For marker chips the value tells the mark's role: 1 is the loop's start, 2 its end and 3 the
  // return mark. Chips are appended as they come and not sorted, so the tests add them in order of
  // time.
  void add(std::int32_t bar, double time, zscformat::score::ChipKind kind, std::int32_t value = 0) {
    zscformat::score::Chip chip;
    chip.kind = kind;
    chip.bar = bar;
    chip.time = time;
    chip.wav_id = value;
    chart->write()->chips.push_back(chip);
  }

  test::PanelContext pc;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score =
      std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  std::shared_ptr<vxk::RwLockEx<zscformat::score::ZscfScore>> chart;
};

TEST_F(LoopSectionTest, MeterMarksFollowTheBarsTimes) {
  using K = zscformat::score::ChipKind;
  EXPECT_FLOAT_EQ(meter_y(0.0, 100.0), 876.0f);
  EXPECT_FLOAT_EQ(meter_y(100.0, 100.0), 108.0f);
  EXPECT_FLOAT_EQ(meter_y(5.0, 0.0), 876.0f);  // a song without length
  add(0, 0.5, K::Snare);
  add(4, 10.0, K::BarLine);
  add(8, 22.5, K::BarLine);
  LoopSectionEntity entity;
  // The end bar belongs to the loop, so its mark is taken from the first chip after bar 7, here
  // bar 8 at 22.5 s: 876 − 172.8 = 703.2. The start is bar 4's own chip at 10 s: 876 − 76.8 =
  // 799.2.
  entity.set_loop_section(*pc.context.play_info->read(), 4, 7);
  EXPECT_FLOAT_EQ(*entity.start_mark, 799.2f);
  EXPECT_FLOAT_EQ(*entity.end_mark, 703.2f);
  // The last bar as the end: no chip after it, so the end mark sits on the start mark.
  entity.set_loop_section(*pc.context.play_info->read(), 4, 8);
  EXPECT_FLOAT_EQ(*entity.end_mark, *entity.start_mark);
  // A start bar without chips falls back to the chart's first chip.
  entity.set_loop_section(*pc.context.play_info->read(), 3, 7);
  EXPECT_FLOAT_EQ(*entity.start_mark, 876.0f - 768.0f * 0.005f);
}

TEST_F(LoopSectionTest, RefreshReadsTheMarkChipsOnlyWhenTheLoopIsOn) {
  using K = zscformat::score::ChipKind;
  add(0, 0.0, K::Snare);
  add(2, 25.0, K::Marker, 1);
  add(5, 50.0, K::Marker, 2);
  add(5, 50.0, K::Marker, 3);
  const auto entity = make_entity<LoopSectionEntity>();
  EntitySystem::activate(pc.context, *entity, pc.target);
  // The mark chips are already in the chart, so this shows that activation leaves them unread
  // while the loop is off.
  EXPECT_FALSE(entity->lock_typed()->start_mark.has_value());  // the score's loop is off
  score->write()->loop_section.off = false;
  ASSERT_TRUE(entity->lock_typed()->refresh(pc.context));
  // The start comes from the chip with value 1 at 25 s, 876 − 192 = 684, and the end from the one
  // with value 2 at 50 s, 876 − 384 = 492.
  EXPECT_FLOAT_EQ(*entity->lock_typed()->start_mark, 684.0f);
  EXPECT_FLOAT_EQ(*entity->lock_typed()->end_mark, 492.0f);
}

TEST_F(LoopSectionTest, LaneMarksScrollAndLeaveOnceTheyReachTheHitLine) {
  using K = zscformat::score::ChipKind;
  add(1, 2.0, K::Marker, 1);
  add(1, 2.0, K::Marker, 3);
  {
    // The inner block ends these write locks before the entity is activated and needs the play
    // info itself.
    auto play_info = pc.context.play_info->write();
    *play_info->first_chip_index.write() = 0;
    auto states = play_info->chip_play_states.write();
    for (const auto& chip : chart->read()->chips) states->emplace(chip.id, zorvan_core::play_info::ChipPlayState{68});
  }
  const auto entity = make_entity<LoopSectionEntity>();
  EntitySystem::activate(pc.context, *entity, pc.target);
  const RectangleMap sprites = map_of("play/loop_marks.yaml");
  std::vector<TextureDrawParam> entries;
  // The marks are one second ahead of the clock, so they are 329.0625 pixels above the hit line at
  // 847.
  entity->lock_typed()->collect(pc.context, 1.0, kScreen, sprites, entries);
  ASSERT_EQ(entries.size(), 2u);
  const float y = 847.0f - 329.0625f;
  EXPECT_FLOAT_EQ(placed(entries[0]).x, 465.0f);
  EXPECT_NEAR(placed(entries[0]).y, y, 1e-3);
  EXPECT_FLOAT_EQ(placed(entries[1]).x, 522.0f);  // the return callout, without a line
  ASSERT_EQ(entity->lock_typed()->line_panel.panels.size(), 1u);
  EXPECT_NEAR(entity->lock_typed()->line_panel.panels[0].top, y - 2.0f, 1e-3);

  // Cleared before each call so that the count is that of a single frame.
  entries.clear();
  entity->lock_typed()->collect(pc.context, 2.0, kScreen, sprites, entries);  // on the hit line: last time
  EXPECT_EQ(entries.size(), 2u);
  entries.clear();
  // A hundredth of a second past the line, about 3.3 pixels, is enough to drop both marks.
  entity->lock_typed()->collect(pc.context, 2.01, kScreen, sprites, entries);
  EXPECT_TRUE(entries.empty());
}

TEST(PanelPlacementTest, TextsAreCompressedToTheirBands) {
  PlayerInfoEntity player;
  player.position = {1574.0f, 316.0f};
  // The name is aligned to the right edge at 1574 + 315 = 1889 and may be 265 pixels wide. A
  // narrower text keeps its size.
  auto p = player.name_placement(100.0f);
  EXPECT_FLOAT_EQ(p.centre_x + 50.0f, 1889.0f);
  EXPECT_FLOAT_EQ(p.scale_x, 1.0f);
  EXPECT_FLOAT_EQ(p.centre_y, 369.0f);
  // 530 pixels are squeezed to 265, so the name fills the band from 1624 to 1889; 132.5 is half of
  // the squeezed width.
  p = player.name_placement(530.0f);
  EXPECT_FLOAT_EQ(p.scale_x, 0.5f);
  EXPECT_FLOAT_EQ(p.centre_x - 132.5f, 1624.0f);

  ScoreTitlePanelEntity title;
  // The title is aligned to the left instead: squeezed from 632 to 316 pixels it starts at 1569,
  // and the 200 pixel text below ends at 1769, so it starts there too.
  auto m = title.text_placement(title.title_offset, 316.0f, {632.0f, 40.0f}, kScreen);
  EXPECT_FLOAT_EQ(m.at(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(m.at(3, 0) + 960.0f - 158.0f, 1569.0f);
  m = title.text_placement(title.title_offset, 316.0f, {200.0f, 40.0f}, kScreen);
  EXPECT_FLOAT_EQ(m.at(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(m.at(3, 0) + 960.0f + 100.0f, 1769.0f);
}

TEST(PanelPlacementTest, MoviesFitTheirBoxes) {
  using zorvan_core::stored::config::BackgroundMovieFillType;
  // The smaller of the two ratios wins, so that the whole movie fits: 430 / 640 is about 0.672 and
  // 242 / 480 about 0.504.
  auto [sx, sy] = panel_form::fit_scale({640, 480}, {430, 242}, BackgroundMovieFillType::KeepAspectRatio);
  EXPECT_NEAR(sx, 0.5042f, 1e-4);
  EXPECT_EQ(sx, sy);
  std::tie(sx, sy) = panel_form::fit_scale({640, 480}, {430, 242}, BackgroundMovieFillType::Stretch);
  EXPECT_FLOAT_EQ(sx * 640.0f, 430.0f);
  EXPECT_FLOAT_EQ(sy * 480.0f, 242.0f);
  // Small movies are enlarged as well: both ratios are 1.5 here.
  std::tie(sx, sy) = panel_form::fit_scale({1280, 720}, {1920, 1080}, BackgroundMovieFillType::KeepAspectRatio);
  EXPECT_FLOAT_EQ(sx, 1.5f);
}

}  // namespace
}  // namespace zorvan_stages::stage07_play
