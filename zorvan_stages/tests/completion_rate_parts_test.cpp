// The parts of the plain completion-rate display: their storyboards sampled on a hand-moved clock, the texts
// they format and where their quads land.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "stage08_result/completion_rate/completion_diff_num_entity.hpp"
#include "stage08_result/completion_rate/completion_num_entity.hpp"
#include "stage08_result/completion_rate/gauge_entity.hpp"
#include "stage08_result/completion_rate/icon_entity.hpp"
#include "stage08_result/completion_rate/star_entity.hpp"
#include "support/animation_clock.hpp"

namespace {

using namespace zorvan_stages::stage08_result;
using namespace zorvan_stages::stage08_result::completion_rate;
using vxk::graphics::RectangleMap;
using vxk::graphics::SizeF;
using vxk::graphics::TextureDrawParam;
using zorvan_stages::test::ManualAnimation;

// World translations are measured from the target's centre with y growing upwards, so a quad
// centred on pixel (960, 540) has translation (0, 0). The helpers below turn this back into pixel
// edges counted from the top left.
constexpr SizeF kTarget{1920.0f, 1080.0f};

// A helper that returns a value cannot use ASSERT, so a map that fails to parse marks the test
// failed and an empty map is handed on instead of dereferencing the empty result.
RectangleMap atlas_map() {
  auto map = RectangleMap::from_bytes(zorvan_resources::asset_bytes(assets::kAtlasMap));
  EXPECT_TRUE(map.has_value());
  return map ? *map : RectangleMap{};
}

// The texture is left empty because the sheet is used here just to measure texts, which needs the
// glyph rectangles and no graphics device.
vxk::graphics::SpriteText digit_sheet() {
  auto map = RectangleMap::from_bytes(zorvan_resources::asset_bytes(assets::kDigitsMap));
  EXPECT_TRUE(map.has_value());
  return vxk::graphics::SpriteText(vxk::graphics::Texture2D{}, map ? *map : RectangleMap{});
}

/// Left and top edge (target pixels) of a quad of source size w × h placed by `m`.
float left_of(const vxk::math::Matrix4x4& m, float w) { return m.at(3, 0) + kTarget.width / 2 - m.at(0, 0) * w / 2; }
float top_of(const vxk::math::Matrix4x4& m, float h) { return kTarget.height / 2 - m.at(3, 1) - m.at(1, 1) * h / 2; }
// Both the world matrix and the source rectangle are dereferenced unchecked, so these two
// overloads accept quads that have both set. The scale is read from the matrix diagonal, which
// holds for quads that are not rotated.
float left_of(const TextureDrawParam& p) { return left_of(*p.world, p.source->width()); }
float right_of(const TextureDrawParam& p) { return left_of(p) + p.world->at(0, 0) * p.source->width(); }

TEST(CompletionRateGauge, SlidesAndFadesInAfterOneSecondWhateverTheSpeed) {
  for (const float speed : {1.0f, 2.0f}) {
    ManualAnimation animation;
    GaugeEntity gauge;
    gauge.base_mut().animation_speed = speed;
    ASSERT_TRUE(gauge.start(animation.system(), 87.5f).has_value());
    EXPECT_EQ(gauge.rate, 87.5f);
    struct Sample {
      double t, slide, fade;
    };
    // The slide is over at 1.25 s, when the fade is just halfway: both leave their start values
    // after 1 s, but the fade takes 0.5 s. The sample times are not divided by the speed, so a
    // gauge at speed 2 must give the same values at the same times.
    for (const Sample s :
         {Sample{0.0, 100, 0}, Sample{0.99, 100, 0}, Sample{1.25, 0, 0.5}, Sample{1.5, 0, 1}, Sample{4.0, 0, 1}}) {
      animation.at(s.t);
      EXPECT_NEAR(gauge.slide->get_value(), s.slide, 1e-9) << s.t << " s at speed " << speed;
      EXPECT_NEAR(gauge.fade->get_value(), s.fade, 1e-9) << s.t << " s at speed " << speed;
    }
  }
}

TEST(CompletionRateGauge, FillingFollowsTheRateUnclamped) {
  const RectangleMap map = atlas_map();
  struct Case {
    float rate, body_width;
  };
  // The body is 298 px wide at 100 and grows in proportion: 50 gives 149, and 150 gives 298 * 1.5
  // = 447, which runs beyond the frame because nothing limits the rate.
  for (const Case c : {Case{100, 298}, Case{0, 0}, Case{50, 149}, Case{150, 447}}) {
    // The pieces come back in a fixed order that the indices below rely on: frame bottom, head,
    // body, tail, frame top.
    const auto p = GaugeEntity::pieces(map, 1499, 509, 0.5f, c.rate, kTarget);
    EXPECT_FLOAT_EQ(left_of(p[0]), 1499) << "frame bottom";
    EXPECT_FLOAT_EQ(left_of(p[1]), 1492) << "head 7 px left of the frame";
    EXPECT_FLOAT_EQ(left_of(p[2]), 1510) << "body where the head ends";
    EXPECT_NEAR(right_of(p[2]) - left_of(p[2]), c.body_width, 1e-3) << c.rate;
    EXPECT_NEAR(left_of(p[3]), 1510 + c.body_width, 1e-3) << "tail follows the body";
    EXPECT_FLOAT_EQ(left_of(p[4]), 1499) << "frame top";
    for (const auto& q : p) {
      EXPECT_EQ(q.opacity, 0.5f);
      EXPECT_FLOAT_EQ(top_of(*q.world, 17), 509);
    }
    // A full bar closes exactly: the head starts at 1492 and is 18 px wide, the body runs from
    // 1510 to 1808, and the tail's last 16 px reach 1824, which is 1499 + 325.
    if (c.rate == 100) {
      EXPECT_NEAR(right_of(p[3]), 1499 + 325, 1e-3) << "the tail ends on the frame's edge";
    }
  }
}

TEST(CompletionRateGauge, SkipEndsAtOnceAndOnlyOnce) {
  ManualAnimation animation;
  GaugeEntity gauge;
  EXPECT_FALSE(gauge.is_animating()) << "nothing started";
  ASSERT_TRUE(gauge.start(animation.system(), 50).has_value());
  EXPECT_TRUE(gauge.is_animating()) << "scheduled is not ready";
  animation.at(0.1);
  EXPECT_TRUE(gauge.is_animating());
  ASSERT_TRUE(gauge.skip_animation().has_value());
  EXPECT_FALSE(gauge.is_animating());
  // The skip has already ended is_animating(); the end values are read after one more clock step.
  animation.at(0.2);
  EXPECT_EQ(gauge.slide->get_value(), 0.0);
  EXPECT_EQ(gauge.fade->get_value(), 1.0);
  EXPECT_TRUE(gauge.skip_animation().has_value()) << "a second skip does nothing";

  // A second start replaces the storyboard and takes the new rate at once.
  const auto first = gauge.slide;
  // No clock step lies between this start and the checks below, so the fresh storyboard must
  // already hold its initial slide of 100 and report itself as animating, although the previous
  // run had been skipped to its end.
  ASSERT_TRUE(gauge.start(animation.system(), 20).has_value());
  EXPECT_NE(gauge.slide, first);
  EXPECT_EQ(gauge.slide->get_value(), 100.0) << "replays from the start";
  EXPECT_EQ(gauge.rate, 20.0f);
  EXPECT_TRUE(gauge.is_animating());
}

TEST(CompletionRateGauge, FailedStartKeepsTheEarlierAnimationButTakesTheRate) {
  ManualAnimation animation;
  GaugeEntity gauge;
  // The clock is broken before anything has started. The rate is taken even though start() returns
  // an error, while slide and fade stay empty, so is_animating() has to cope with missing
  // variables.
  animation.break_clock();
  EXPECT_FALSE(gauge.start(animation.system(), 42).has_value());
  EXPECT_EQ(gauge.rate, 42.0f);
  EXPECT_FALSE(gauge.slide);
  EXPECT_FALSE(gauge.fade);
  EXPECT_FALSE(gauge.is_animating());
}

TEST(CompletionRateStar, GrowsPastItsSizeAndSettles) {
  ManualAnimation animation;
  StarEntity star;
  ASSERT_TRUE(star.start(animation.system()).has_value());
  animation.at(0.5);
  EXPECT_EQ(star.scale->get_value(), 0.0);
  animation.at(1.0);
  EXPECT_EQ(star.scale->get_value(), 0.0);
  // The growth takes twelve frames at 59.97 per second, 12 / 59.97 = 0.2001 s, after a hold of 1
  // s. Its largest value lies 7/9 of the way through, at about 1.1556 s.
  animation.at(1.0 + 0.20010005002501252 * 7.0 / 9.0);
  EXPECT_NEAR(star.scale->get_value(), 1.4118, 1e-3) << "the overshoot's peak";
  animation.at(1.2002);
  EXPECT_EQ(star.scale->get_value(), 1.0) << "from 12 frames after the hold";
  animation.at(9.0);
  EXPECT_EQ(star.scale->get_value(), 1.0);

  // The quad's corner is position plus offset, (1464, 398). The expected centre (1492.5, 433) adds
  // half of the unscaled cell, 28.5 and 35 px, so the scale of 1.4 enlarges the star about its
  // middle without moving it.
  star.position = {1297, 392};
  star.offset = {167, 6};
  const auto q = star.quad(atlas_map().get("Star"), 1.4f, kTarget);
  EXPECT_FLOAT_EQ(q.world->at(3, 0), 1492.5f - 960.0f) << "centred on the unscaled cell";
  EXPECT_FLOAT_EQ(q.world->at(3, 1), 540.0f - 433.0f);
  EXPECT_FLOAT_EQ(q.world->at(0, 0), 1.4f);
}

TEST(CompletionRateIcon, SquashesAndStretchesInTwelveFrames) {
  for (const float speed : {1.0f, 2.0f}) {
    ManualAnimation animation;
    IconEntity icon;
    icon.base_mut().animation_speed = speed;
    ASSERT_TRUE(icon.start(animation.system()).has_value());
    // Here the speed does count, but just for the twelve frames: the hold stays 1 s. At speed 2
    // the icon settles at about 1 + 0.1 = 1.1 s instead of 1.2 s.
    const double frame = 1.0 / 59.97 / speed;
    struct Sample {
      double t, x, y;
    };
    // In these samples the two scales add up to 2, so what one axis gains the other loses: 2.0 and
    // 0.0 during the hold, then 0.9 and 1.1, then 1.1 and 0.9, and finally 1.0 on both.
    for (const Sample s :
         {Sample{0.5, 2.0, 0.0}, Sample{1.0, 2.0, 0.0}, Sample{1.0 + 5 * frame, 0.9, 1.1},
          Sample{1.0 + 10 * frame, 1.1, 0.9}, Sample{1.0 + 12 * frame, 1.0, 1.0}, Sample{3.0, 1.0, 1.0}}) {
      animation.at(s.t);
      EXPECT_NEAR(icon.scale_x->get_value(), s.x, 1e-9) << s.t << " s at speed " << speed;
      EXPECT_NEAR(icon.scale_y->get_value(), s.y, 1e-9) << s.t << " s at speed " << speed;
    }
  }
}

TEST(CompletionRateIcon, CardByExactLocale) {
  // The comparison is exact and case-sensitive: "ja-jp" and "ja-Jpan-JP" also name Japanese but
  // get the English card.
  EXPECT_EQ(assets::card_for_locale("ja-JP"), assets::kCardJa);
  for (const char* other : {"ja-jp", "ja", "ja-Jpan-JP", "en-US", ""}) {
    EXPECT_EQ(assets::card_for_locale(other), assets::kCardEn) << other;
  }
}

TEST(CompletionRateNumber, TextsAndMaxForm) {
  struct Case {
    double rate;
    bool max;
    const char* head;
    const char* tail;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rate is written with two decimals, padded to two integer digits, and split after three
  // characters: 5 becomes " 5." and "00%". 99.999 rounds to "100.00%" and splits as "100" and
  // ".00%", yet it is not the max form, because that is decided on the unrounded rate. NaN counts
  // as max, and negative zero prints without its sign.
  for (const Case c : {Case{95.5, false, "95.", "50%"}, Case{99.99, false, "99.", "99%"},
                       Case{5.0, false, " 5.", "00%"}, Case{0.0, false, " 0.", "00%"}, Case{-0.0, false, " 0.", "00%"},
                       Case{99.999, false, "100", ".00%"}, Case{-5.0, false, "-5.", "00%"}, Case{100.0, true, "", ""},
                       Case{130.0, true, "", ""}, Case{nan, true, "", ""}}) {
    CompletionNumEntity number;
    // The head starts with leftover text, so the max cases show that set_texts() empties it
    // instead of leaving it alone.
    number.integer_text = "xx";
    number.set_texts(c.rate);
    EXPECT_EQ(number.is_max, c.max) << c.rate;
    EXPECT_EQ(number.integer_text, c.head) << c.rate;
    EXPECT_EQ(number.fraction_text, c.tail) << c.rate;
  }
}

TEST(CompletionRateNumber, SlidesInAndRestsAtItsAnchor) {
  ManualAnimation animation;
  CompletionNumEntity number;
  number.position = {1297, 392};
  number.offset = {202, -20};
  ASSERT_TRUE(number.start(animation.system(), 95.5).has_value());
  animation.at(1.0);
  EXPECT_EQ(number.slide->get_value(), 100.0);
  EXPECT_EQ(number.fade->get_value(), 0.0);
  animation.at(1.25);
  EXPECT_EQ(number.slide->get_value(), 0.0);
  EXPECT_NEAR(number.fade->get_value(), 0.5, 1e-12);
  animation.at(1.5);
  EXPECT_EQ(number.fade->get_value(), 1.0);

  auto sheet = digit_sheet();
  // One sheet measures both texts, so the size of the head has to be copied out before the next
  // set_text() replaces it.
  sheet.set_text(number.integer_text);
  const SizeF head{sheet.width(), sheet.height()};
  sheet.set_text(number.fraction_text);
  const SizeF tail{sheet.width(), sheet.height()};
  // The anchor is position plus offset: 1297 + 202 = 1499 and 392 - 20 = 372. The head is drawn at
  // 1.6 and the tail at 1.0, so the tail starts 1.6 head widths to the right, with its top 50 px
  // lower at 422.
  const auto p = number.pieces(0.0f, head, tail, kTarget);
  EXPECT_FLOAT_EQ(left_of(p.head, head.width), 1499);
  EXPECT_FLOAT_EQ(top_of(p.head, head.height), 372);
  EXPECT_FLOAT_EQ(p.head.at(0, 0), 1.6f);
  EXPECT_FLOAT_EQ(left_of(p.tail, tail.width), 1499 + 1.6f * head.width);
  EXPECT_FLOAT_EQ(top_of(p.tail, tail.height), 422);
  EXPECT_FLOAT_EQ(p.tail.at(0, 0), 1.0f);
  const auto shifted = number.pieces(100.0f, head, tail, kTarget);
  EXPECT_FLOAT_EQ(left_of(shifted.head, head.width), 1599) << "the slide moves both pieces";
}

TEST(CompletionRateNumber, MaxPulsesAndSettlesAtOneAndAHalf) {
  ManualAnimation animation;
  CompletionNumEntity number;
  number.position = {1297, 392};
  number.offset = {202, -20};
  ASSERT_TRUE(number.start(animation.system(), 100.0).has_value());
  ASSERT_TRUE(number.is_max);
  struct Sample {
    double t, scale;
  };
  // The max picture waits at 2.5 times its size and is down to 1.5 by 1.125 s. The pulse then runs
  // between 1.125 s and 1.375 s, and the scale is back at 1.5 at both ends of it.
  for (const Sample s : {Sample{0.5, 2.5}, Sample{1.125, 1.5}, Sample{1.375, 1.5}, Sample{1.5, 1.5}, Sample{5, 1.5}}) {
    animation.at(s.t);
    EXPECT_NEAR(number.max_scale(), s.scale, 1e-5) << s.t;
  }
  animation.at(1.25);
  EXPECT_NEAR(number.max_scale(), 1.5 + number.pulse->get_value(), 1e-5) << "half a turn: the whole pulse";
  // The centre is the anchor (1499, 372) plus (100, 50) plus half of the unscaled 191 by 63 cell,
  // which gives (1694.5, 453.5). The scale is passed in and does not shift the centre.
  const auto m = number.max_transform({191, 63}, 1.5f, kTarget);
  EXPECT_FLOAT_EQ(m.at(3, 0), 1694.5f - 960.0f);
  EXPECT_FLOAT_EQ(m.at(3, 1), 540.0f - 453.5f);
}

}  // namespace
