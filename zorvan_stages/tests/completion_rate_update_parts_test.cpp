// The parts of the update display: the plate, the star, the gauge, the counting number and the black belts,
// sampled on a hand-moved clock, with the texts and placements they draw from.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "stage08_result/completion_rate_update/black_belt_entity.hpp"
#include "stage08_result/completion_rate_update/completion_num_entity.hpp"
#include "stage08_result/completion_rate_update/gauge_entity.hpp"
#include "stage08_result/completion_rate_update/panel_entity.hpp"
#include "stage08_result/completion_rate_update/star_entity.hpp"
#include "support/animation_clock.hpp"

namespace {

using namespace zorvan_stages::stage08_result;
using namespace zorvan_stages::stage08_result::completion_rate_update;
using vxk::graphics::RectangleMap;
using vxk::graphics::SizeF;
using vxk::graphics::TextureDrawParam;
using zorvan_core::app_context::AppContext;
using zorvan_stages::test::ManualAnimation;

constexpr SizeF kTarget{1920.0f, 1080.0f};

// The asset's name goes into the failure message, and a map that cannot be read becomes an empty
// one, so the calling test carries on and reports its own failures as well.
RectangleMap map_of(std::string_view name) {
  auto map = RectangleMap::from_bytes(zorvan_resources::asset_bytes(name));
  EXPECT_TRUE(map.has_value()) << name;
  return map ? *map : RectangleMap{};
}

float left_of(const vxk::math::Matrix4x4& m, float w) { return m.at(3, 0) + kTarget.width / 2 - m.at(0, 0) * w / 2; }
float top_of(const vxk::math::Matrix4x4& m, float h) { return kTarget.height / 2 - m.at(3, 1) - m.at(1, 1) * h / 2; }
float left_of(const TextureDrawParam& p) { return left_of(*p.world, p.source->width()); }
float right_of(const TextureDrawParam& p) { return left_of(p) + p.world->at(0, 0) * p.source->width(); }

TEST(CompletionRateUpdatePanel, OpensAfterFiveSecondsScaledBySpeed) {
  struct Case {
    float speed;
    double closed_until, open_from;
  };
  // For this plate the speed divides the wait as well as the opening: at speed 2 it stays shut
  // until 2.5 s instead of 5 s, and the opening of about 0.133 s is halved too.
  for (const Case c : {Case{1.0f, 5.0, 5.1334}, Case{2.0f, 2.5, 2.5667}}) {
    ManualAnimation animation;
    PanelEntity panel;
    panel.base_mut().animation_speed = c.speed;
    ASSERT_TRUE(panel.start(animation.system()).has_value());
    animation.at(c.closed_until);
    EXPECT_EQ(panel.scale_y->get_value(), 0.0);
    EXPECT_TRUE(panel.is_animating());
    animation.at(c.open_from);
    EXPECT_EQ(panel.scale_y->get_value(), 1.0);
    EXPECT_FALSE(panel.is_animating());
  }
  PanelEntity panel;
  panel.position = {1297, 392};
  // The half-open scale of 0.5 is passed in by hand, so no storyboard is needed. The translation
  // is the plate's centre, 283 and 72 px from its corner, and does not depend on the scale, so the
  // plate grows up and down from its middle line.
  const auto q = panel.quad(map_of(assets::kAtlasMap).get("Panel"), 0.5f, kTarget);
  EXPECT_FLOAT_EQ(q.world->at(1, 1), 0.5f) << "opens about its centre";
  EXPECT_FLOAT_EQ(q.world->at(3, 0), 1297 + 283 - 960);
  EXPECT_FLOAT_EQ(q.world->at(3, 1), 540 - (392 + 72));
}

TEST(CompletionRateUpdateStar, PopsHoldsAndGlidesToThePanel) {
  for (const float speed : {1.0f, 2.0f}) {
    ManualAnimation animation;
    StarEntity star;
    star.base_mut().animation_speed = speed;
    star.position = {1297, 392};
    star.offset = {-26, 38};
    ASSERT_TRUE(star.start(animation.system()).has_value());
    // Dividing the sample times by the speed covers the whole run, waits included: the glide that
    // ends at 5.25 s ends at 2.625 s at speed 2.
    const double k = speed;
    animation.at(0.99 / k);
    EXPECT_EQ(star.scale->get_value(), 0.0);
    star.take_offset();
    EXPECT_EQ(star.offset.x, -26.0f);
    EXPECT_EQ(star.offset.y, 38.0f);
    double peak = 0.0;
    // The pop is scanned in steps of 0.01 s, because the check needs just proof that the scale
    // passes 2, not the exact moment or height of the peak.
    for (double t = 1.0; t <= 1.25; t += 0.01) {
      animation.at(t / k);
      peak = std::max(peak, star.scale->get_value());
    }
    EXPECT_GT(peak, 2.0) << "the cubic overshoots";
    animation.at(1.25 / k);
    EXPECT_EQ(star.scale->get_value(), 2.0);
    // The star keeps double size from 1.25 s to 4.75 s and then has half a second to shrink and
    // move.
    animation.at(4.75 / k);
    EXPECT_EQ(star.scale->get_value(), 2.0);
    animation.at(5.25 / k);
    EXPECT_EQ(star.scale->get_value(), 1.0);
    // take_offset() brings the animated offset into the field the quad is placed by. The glide
    // ends at (167, 6), the offset the plain display gives its own star, so both displays come to
    // rest alike.
    star.take_offset();
    EXPECT_EQ(star.offset.x, 167.0f);
    EXPECT_EQ(star.offset.y, 6.0f);
    EXPECT_FALSE(star.is_animating());
  }
}

TEST(CompletionRateUpdateStar, SkipShowsTheEndStateNextFrame) {
  ManualAnimation animation;
  StarEntity star;
  star.offset = {-26, 38};
  ASSERT_TRUE(star.start(animation.system()).has_value());
  animation.at(1.1);
  // The skip comes in the middle of the pop, but it leads to the end of the whole run, with the
  // glide done and the scale at 1, not to the hold at 2. The values are read after one further
  // clock step.
  ASSERT_TRUE(star.skip_animation().has_value());
  animation.at(1.12);
  star.take_offset();
  EXPECT_EQ(star.offset.x, 167.0f);
  EXPECT_EQ(star.offset.y, 6.0f);
  EXPECT_EQ(star.scale->get_value(), 1.0);
}

TEST(CompletionRateUpdateGauge, EntersEnlargedAndShrinksIntoItsSlot) {
  for (const float speed : {1.0f, 0.5f}) {
    ManualAnimation animation;
    GaugeEntity gauge;
    gauge.base_mut().animation_speed = speed;
    gauge.offset = {-38, 268};
    ASSERT_TRUE(gauge.start(animation.system(), 93.5).has_value());
    const double k = speed;
    struct Sample {
      double t, slide, fade, x, y, scale;
    };
    // The gauge is fully visible at 1.25 s and waits enlarged at (-38, 268) until 4.75 s. It then
    // shrinks to scale 1 at (202, 117), which from position (1297, 392) is pixel (1499, 509), the
    // slot of the plain gauge. At speed 0.5 the run takes 5.25 / 0.5 = 10.5 s.
    for (const Sample s :
         {Sample{0.5, 100, 0, -38, 268, 1.49}, Sample{1.25, 0, 1, -38, 268, 1.49}, Sample{4.75, 0, 1, -38, 268, 1.49},
          Sample{5.25, 0, 1, 202, 117, 1.0}, Sample{20, 0, 1, 202, 117, 1.0}}) {
      animation.at(s.t / k);
      EXPECT_NEAR(gauge.slide->get_value(), s.slide, 1e-9) << s.t << " at " << speed;
      EXPECT_NEAR(gauge.fade->get_value(), s.fade, 1e-9) << s.t << " at " << speed;
      EXPECT_NEAR(gauge.offset_x->get_value(), s.x, 1e-9) << s.t << " at " << speed;
      EXPECT_NEAR(gauge.offset_y->get_value(), s.y, 1e-9) << s.t << " at " << speed;
      EXPECT_NEAR(gauge.scale->get_value(), s.scale, 1e-9) << s.t << " at " << speed;
      EXPECT_EQ(gauge.is_animating(), s.t < 5.25) << "the run lasts " << 5.25 / k << " s";
    }
  }
}

TEST(CompletionRateUpdateGauge, FailedStartStillTakesTheRate) {
  ManualAnimation animation;
  GaugeEntity gauge;
  animation.break_clock();
  // start() stores the rate before it fails to build the storyboard, so the gauge holds the new
  // rate while its variables stay empty.
  EXPECT_FALSE(gauge.start(animation.system(), 77.0).has_value());
  EXPECT_EQ(gauge.rate, 77.0);
  EXPECT_FALSE(gauge.scale);
  EXPECT_FALSE(gauge.is_animating());
}

TEST(CompletionRateUpdateGauge, DisposedStopsBeforeTheRateIsTaken) {
  ManualAnimation animation;
  GaugeEntity gauge;
  gauge.dispose();
  EXPECT_DEATH(static_cast<void>(gauge.start(animation.system(), 50.0)), "dispose");
  EXPECT_EQ(gauge.rate, 0.0);
  // EXPECT_DEATH runs its statement in a child process, so here the gauge has been disposed
  // exactly once, and a second dispose() must stop the program.
  EXPECT_DEATH(gauge.dispose(), "dispose");
}

TEST(CompletionRateUpdateGauge, BarLengthAndScale) {
  const RectangleMap map = map_of(assets::kAtlasMap);
  struct Case {
    float scale;
    double rate;
    float body;
  };
  // At scale 1.49 the frames grow while the head stays 7 unscaled pixels left of them.
  for (const Case c : {Case{1, 100, 298}, Case{1, 50, 149}, Case{1, 0, 0}, Case{1.49f, 100, 1.49f * 298}}) {
    // (1259, 660) is where the enlarged gauge enters: 1297 - 38 and 392 + 268. The body's width is
    // 298 * scale * rate / 100, so 50 at scale 1 gives 149.
    const auto p = GaugeEntity::pieces(map, 1259, 660, c.scale, 0.25f, c.rate, kTarget);
    EXPECT_FLOAT_EQ(left_of(p[0]), 1259);
    EXPECT_FLOAT_EQ(right_of(p[0]), 1259 + 325 * c.scale) << "frames scale";
    EXPECT_FLOAT_EQ(left_of(p[1]), 1252) << "the head stays 7 unscaled px left";
    EXPECT_FLOAT_EQ(left_of(p[2]), 1252 + 18 * c.scale);
    EXPECT_NEAR(right_of(p[2]) - left_of(p[2]), c.body, 1e-3);
    EXPECT_NEAR(left_of(p[3]), right_of(p[2]), 1e-3) << "the tail follows the body";
    // The edges meet just at scale 1: 1252 + 18 + 298 + 16 = 1584 = 1259 + 325. At 1.49 the 7 px
    // lead stays unscaled, so the tail ends at about 1746.7 while the frames end at 1743.25.
    if (c.rate == 100 && c.scale == 1) {
      EXPECT_NEAR(right_of(p[3]), right_of(p[4]), 1e-3) << "tail ends on the frames' edge";
    }
    for (const auto& q : p) {
      EXPECT_FLOAT_EQ(top_of(*q.world, 17), 660);
      EXPECT_EQ(q.opacity, 0.25f);
    }
  }
}

TEST(CompletionRateUpdateNumber, CountsFromThePreviousBestToTheNewRate) {
  ManualAnimation animation;
  CompletionNumEntity number;
  number.position = {1297, 392};
  number.offset = {0, 74};
  ASSERT_TRUE(number.start(animation.system(), 80.25, 93.5).has_value());
  AppContext context;
  // Moves the clock, then checks the animated value and the texts that update() makes from it. A
  // failed ASSERT in here leaves just the lambda, and the test goes on with the next sample.
  const auto texts_at = [&](double t, double rate, const char* a, const char* b) {
    animation.at(t);
    EXPECT_NEAR(number.current_value(), rate, 1e-9) << t;
    ASSERT_TRUE(number.update(context, {}).has_value());
    EXPECT_EQ(number.integer_text, a) << t;
    EXPECT_EQ(number.decimal_text, b) << t;
  };
  texts_at(0.0, 80.25, "80.", "25%");
  animation.at(1.0);
  // This number comes in from 200 px away, twice the distance of the plain one, and is fully
  // opaque at 1.25 s, when the plain one is at half.
  EXPECT_EQ(number.slide->get_value(), 200.0);
  EXPECT_EQ(number.opacity->get_value(), 0.0);
  animation.at(1.25);
  EXPECT_EQ(number.slide->get_value(), 0.0);
  EXPECT_EQ(number.opacity->get_value(), 1.0);
  texts_at(1.5, 80.25, "80.", "25%");
  // The count covers 93.5 - 80.25 = 13.25. At 2.35 s it is 60 % done: 80.25 + 0.6 * 13.25 = 88.2.
  texts_at(2.35, 88.2, "88.", "20%");
  texts_at(2.75, 93.5, "93.", "50%");
  // The number waits at scale 1.3 under offset (0, 74) until 4.75 s. In the next half second it
  // shrinks to 1.0 and moves to (202, -20), the offset of the plain display's number.
  animation.at(4.75);
  number.take_offset();
  EXPECT_EQ(number.offset.x, 0.0f);
  EXPECT_EQ(number.offset.y, 74.0f);
  EXPECT_NEAR(number.scale->get_value(), 1.3, 1e-12);
  texts_at(5.25, 93.5, "93.", "50%");
  number.take_offset();
  EXPECT_EQ(number.offset.x, 202.0f);
  EXPECT_EQ(number.offset.y, -20.0f);
  EXPECT_EQ(number.scale->get_value(), 1.0);
  EXPECT_FALSE(number.is_animating());
}

TEST(CompletionRateUpdateNumber, ClampsAndShowsMaxOnlyAtExactlyHundred) {
  struct Case {
    double previous, next, first, last;
  };
  // Both ends of the count are held within 0 to 100: -5 starts at 0, and 130 ends at 100.
  for (const Case c : {Case{-5, 50, 0, 50}, Case{90, 130, 90, 100}, Case{100, 100, 100, 100}}) {
    ManualAnimation animation;
    CompletionNumEntity number;
    ASSERT_TRUE(number.start(animation.system(), c.previous, c.next).has_value());
    animation.at(0.0);
    EXPECT_EQ(number.current_value(), c.first);
    animation.at(2.75);
    // Compared exactly, since a last value a hair below 100 would show the text "100.00%" instead
    // of the max form.
    EXPECT_EQ(number.current_value(), c.last) << "exactly, so MAX shows at 100";
  }
  struct Text {
    double value;
    const char* a;
    const char* b;
  };
  CompletionNumEntity number;
  // The choice of the max form looks at the value before rounding: 99.996 is written as "100" and
  // ".00%", while 100.0 leaves both texts empty.
  for (const Text t : {Text{99.996, "100", ".00%"}, Text{99.995, "100", ".00%"}, Text{7.25, " 7.", "25%"},
                       Text{85.5, "85.", "50%"}, Text{100.0, "", ""}}) {
    number.set_texts(t.value);
    EXPECT_EQ(number.integer_text, t.a) << t.value;
    EXPECT_EQ(number.decimal_text, t.b) << t.value;
  }
}

TEST(CompletionRateUpdateNumber, UpdateWithoutAnimationEmptiesTheTexts) {
  CompletionNumEntity number;
  // The texts are filled in first so that update() has something to clear. Without a started
  // animation there is no value to show, and current_value() gives 0.
  number.integer_text = "12.";
  number.decimal_text = "34%";
  AppContext context;
  ASSERT_TRUE(number.update(context, {}).has_value());
  EXPECT_EQ(number.integer_text, "");
  EXPECT_EQ(number.decimal_text, "");
  EXPECT_EQ(number.current_value(), 0.0);
}

TEST(CompletionRateUpdateNumber, PiecesShareTheirBottomEdge) {
  auto map = map_of(assets::kDigitsMap);
  vxk::graphics::SpriteText sheet(vxk::graphics::Texture2D{}, map);
  // The spacing has to be set before the texts are measured, because it is part of the widths
  // checked below.
  sheet.spacing = -2.0f;
  sheet.set_text("85.");
  const SizeF a{sheet.width(), sheet.height()};
  sheet.set_text("50%");
  const SizeF b{sheet.width(), sheet.height()};
  EXPECT_EQ(a, (SizeF{123, 96}));
  EXPECT_EQ(b, (SizeF{147, 96}));

  CompletionNumEntity number;
  number.position = {1297, 392};
  number.offset = {202, -20};
  // With piece a at 1.6 and piece b at 1.0, both 96 px high, b has to start lower: a ends at 372 +
  // 153.6 = 525.6, so b's top is 429.6. Horizontally b starts at 1499 + 123 * 1.6 = 1695.8.
  const auto p = number.pieces(0.0f, 1.0f, a, b, kTarget);
  EXPECT_FLOAT_EQ(left_of(p.a, a.width), 1499);
  EXPECT_FLOAT_EQ(top_of(p.a, a.height), 372);
  EXPECT_FLOAT_EQ(left_of(p.b, b.width), 1499 + 123 * 1.6f);
  EXPECT_FLOAT_EQ(top_of(p.b, b.height) + 96, top_of(p.a, a.height) + 96 * 1.6f) << "same bottom edge";

  // The animated scale of 1.0 is multiplied by 1.5 inside. The inset is a share of the scaled
  // picture: 0.2 * 286.5 = 57.3 px to the right and 0.3 * 94.5 = 28.35 px down from the anchor.
  const auto m = number.max_transform({191, 63}, 1.0f, kTarget);
  EXPECT_FLOAT_EQ(m.at(0, 0), 1.5f);
  EXPECT_FLOAT_EQ(left_of(m, 191), 1499 + 0.2f * 191 * 1.5f);
  EXPECT_FLOAT_EQ(top_of(m, 63), 372 + 0.3f * 63 * 1.5f);
}

TEST(CompletionRateUpdateBlackBelt, BandsFlyCrossTurnAndFade) {
  ManualAnimation animation;
  BlackBeltEntity belt;
  EXPECT_FALSE(belt.is_animating()) << "no belts yet";
  ASSERT_TRUE(belt.start(animation.system()).has_value());
  ASSERT_EQ(belt.belts.size(), 3u);
  EXPECT_TRUE(belt.is_animating());
  const auto& b = belt.belts;
  animation.at(0.4);
  for (const auto& one : b) EXPECT_EQ(one.opacity->get_value(), 0.0) << "nothing before 0.5 s";
  animation.at(0.65);
  // The two narrow bands fly in opposite directions and meet here: 1564 is midway between band 0's
  // start at 1206 and its end at 1922.
  for (int i : {0, 1}) {
    EXPECT_NEAR(b[i].x->get_value(), 1564, 1e-9);
    EXPECT_NEAR(b[i].width->get_value(), 14, 1e-9);
    EXPECT_NEAR(b[i].opacity->get_value(), 0.75, 1e-9);
  }
  // The wide third belt has no width while the bands cross; 0.1 s later it is 600 px wide.
  EXPECT_EQ(b[2].width->get_value(), 0.0);
  animation.at(0.75);
  EXPECT_NEAR(b[0].x->get_value(), 1922, 1e-9);
  EXPECT_NEAR(b[1].x->get_value(), 1214, 1e-9);
  EXPECT_NEAR(b[0].width->get_value(), 20, 1e-9);
  EXPECT_NEAR(b[2].width->get_value(), 600, 1e-9);
  EXPECT_NEAR(b[2].opacity->get_value(), 0.75, 1e-9);
  animation.at(3.7);
  EXPECT_EQ(b[0].pivot_angle->get_value(), 0.0) << "nothing moves until 3.75 s";
  animation.at(4.2);
  const vxk::graphics::Matrix3x2F identity;
  for (int i : {0, 1, 2}) EXPECT_NEAR(b[i].pivot_angle->get_value(), std::numbers::pi, 1e-9);
  // The belt's rectangle is centred on the origin, so transforming (0, 0) gives the centre as
  // drawn. Half a turn about x = 1564 mirrors it: 2 * 1564 - 1922 = 1206, and 2 * 1564 - 1214 =
  // 1914. The wider tolerance allows for float rounding.
  const auto centre = [&](int i) { return BlackBeltEntity::shape(b[i], identity).transform.transform_point({0, 0}); };
  EXPECT_NEAR(centre(0).x, 1206, 1e-2) << "drawn where the half turn takes it";
  EXPECT_NEAR(centre(1).x, 1914, 1e-2);
  EXPECT_NEAR(centre(0).y, 540, 1e-2);
  EXPECT_NEAR(b[0].x->get_value(), 1922, 1e-9) << "while the variable keeps its value";
  EXPECT_NEAR(b[1].x->get_value(), 1214, 1e-9);
  animation.at(5.4171);
  for (const auto& one : b) EXPECT_EQ(one.opacity->get_value(), 0.0);
  animation.at(5.42);
  EXPECT_FALSE(belt.is_animating());

  // The width is split evenly about the centre, 600 into -300 and 300. The length is 3600: from
  // (1564, 540) the farthest corner of a 1920 by 1080 target is about 1655 px away, so for a belt
  // turning about that point the ends at 1800 stay out of sight at any angle.
  const auto shape = BlackBeltEntity::shape(b[2], identity);
  EXPECT_FLOAT_EQ(shape.rect.left, -300);
  EXPECT_FLOAT_EQ(shape.rect.right, 300);
  EXPECT_FLOAT_EQ(shape.rect.top, -1800);
  EXPECT_FLOAT_EQ(shape.rect.bottom, 1800);
}

TEST(CompletionRateUpdateBlackBelt, SpeedRestartAndSkip) {
  ManualAnimation animation;
  BlackBeltEntity belt;
  belt.base_mut().animation_speed = 2.0f;
  ASSERT_TRUE(belt.start(animation.system()).has_value());
  // At speed 2 the run lasts 5.417 / 2, about 2.7085 s, so these two samples lie on either side of
  // its end.
  animation.at(2.70);
  EXPECT_TRUE(belt.is_animating());
  animation.at(2.71);
  EXPECT_FALSE(belt.is_animating()) << "half of 5.417 s";

  // The clock stays at 2.71 s, so the second run has to count its time from this start and not
  // from zero. Otherwise it would be over at once.
  ASSERT_TRUE(belt.start(animation.system()).has_value());
  EXPECT_EQ(belt.belts[0].x->get_value(), 1206.0) << "a new start begins from the initial values";
  animation.at(2.72);
  EXPECT_TRUE(belt.is_animating());
  ASSERT_TRUE(belt.skip_animation().has_value());
  // After the skip one clock step brings the end state, in which the belts are fully transparent
  // and leave nothing on the screen.
  animation.at(2.73);
  EXPECT_FALSE(belt.is_animating());
  for (const auto& one : belt.belts) EXPECT_EQ(one.opacity->get_value(), 0.0);
}

}  // namespace
