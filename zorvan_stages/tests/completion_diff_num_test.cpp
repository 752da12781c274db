// The two difference numbers: the plain display's shortfall on its plate and the update display's gain that
// counts down and fades; their texts, their storyboards on a hand-moved clock and their placement.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "stage08_result/completion_rate/completion_diff_num_entity.hpp"
#include "stage08_result/completion_rate_update/completion_diff_num_entity.hpp"
#include "support/animation_clock.hpp"

namespace {

using namespace zorvan_stages::stage08_result;
using vxk::graphics::SizeF;
using zorvan_core::app_context::AppContext;
using zorvan_stages::test::ManualAnimation;
using Plain = completion_rate::CompletionDiffNumEntity;
using Update = completion_rate_update::CompletionDiffNumEntity;

// The placement helpers below assume this size, so matrices passed to them must be built for the
// same target.
constexpr SizeF kTarget{1920.0f, 1080.0f};

// Recovers the left edge from a centred matrix: the translation is measured from the target's
// centre, and half the scaled width is taken off. A translation of 100 with scale 0.5 and width
// 200 gives 100 + 960 - 50 = 1010.
float left_of(const vxk::math::Matrix4x4& m, float w) { return m.at(3, 0) + kTarget.width / 2 - m.at(0, 0) * w / 2; }
// The vertical translation points up, so it is subtracted from half the height to get a y-down top
// edge.
float top_of(const vxk::math::Matrix4x4& m, float h) { return kTarget.height / 2 - m.at(3, 1) - m.at(1, 1) * h / 2; }

template <class T>
void texts_at(ManualAnimation& animation, T& diff, double t, const char* head, const char* tail) {
  AppContext context;
  // The clock must move before update, which builds the texts from the storyboard's values at that
  // moment.
  animation.at(t);
  ASSERT_TRUE(diff.update(context, {}).has_value());
  EXPECT_EQ(diff.integer_text, head) << t << " s";
  EXPECT_EQ(diff.fraction_text, tail) << t << " s";
}

TEST(CompletionDiffNum, TextsOfBothVariants) {
  struct Case {
    bool plain;
    double difference;
    const char* head;
    const char* tail;
  };
  // The value is rounded to two decimals and split after the point: -3.456 becomes "- 3." and
  // "46%". A one-digit number gets a space after the sign. The update variant shows a loss as
  // zero, so -1 gives "+ 0." and "00%".
  for (const Case c :
       {Case{true, -3.456, "- 3.", "46%"}, Case{true, -150, "-100.", "00%"}, Case{true, -12.3, "-12.", "30%"},
        Case{false, 150, "+100.", "00%"}, Case{false, -1, "+ 0.", "00%"}, Case{false, 3.456, "+ 3.", "46%"}}) {
    ManualAnimation animation;
    if (c.plain) {
      Plain diff;
      ASSERT_TRUE(diff.start(animation.system(), c.difference).has_value());
      texts_at(animation, diff, 0.0, c.head, c.tail);
    } else {
      Update diff;
      ASSERT_TRUE(diff.start(animation.system(), c.difference).has_value());
      texts_at(animation, diff, 0.0, c.head, c.tail);
    }
  }
}

TEST(CompletionDiffNum, UpdateBeforeStartKeepsTheTexts) {
  AppContext context;
  // Without start() there is no storyboard to read, and update must still succeed.
  Plain diff;
  ASSERT_TRUE(diff.update(context, {}).has_value());
  EXPECT_EQ(diff.integer_text, "");
  EXPECT_EQ(diff.fraction_text, "");
}

TEST(CompletionDiffNum, NotANumberShowsWithoutStopping) {
  ManualAnimation animation;
  Update diff;
  ASSERT_TRUE(diff.start(animation.system(), std::numeric_limits<double>::quiet_NaN()).has_value());
  AppContext context;
  animation.at(0.0);
  ASSERT_TRUE(diff.update(context, {}).has_value());
  EXPECT_EQ(diff.integer_text.front(), '+') << "the whole text is the head";
  EXPECT_EQ(diff.fraction_text, "");
}

TEST(CompletionDiffNum, PlainSlidesInLateAndStays) {
  // The same sample times must hold at both speeds, which shows that the plain variant ignores
  // animation_speed.
  for (const float speed : {1.0f, 2.0f}) {  // fixed seconds
    ManualAnimation animation;
    Plain diff;
    diff.base_mut().animation_speed = speed;
    ASSERT_TRUE(diff.start(animation.system(), -3.456).has_value());
    struct Sample {
      double t, slide, fade;
    };
    for (const Sample s :
         {Sample{1.4, 100, 0}, Sample{1.525, 0, 1}, Sample{3.0, 0, 1}, Sample{3.03, 0, 1}, Sample{10, 0, 1}}) {
      animation.at(s.t);
      EXPECT_NEAR(diff.slide->get_value(), s.slide, 1e-9) << s.t;
      EXPECT_NEAR(diff.fade->get_value(), s.fade, 1e-9) << s.t;
      // The animated number is the magnitude; the minus sign appears only in the text.
      EXPECT_NEAR(diff.number->get_value(), 3.456, 1e-12);
      EXPECT_EQ(diff.is_animating(), s.t < 3.025) << "the storyboard lasts 3.025 s; at " << s.t;
    }
  }
}

TEST(CompletionDiffNum, UpdateCountsDownAndFadesOut) {
  struct Case {
    float speed;
    double shown_until, zero_at, faded_at;
  };
  // Unlike the plain variant, this one scales with the speed: at 2 each time is halved, so 1.75,
  // 2.75 and 3.35 s become 0.875, 1.375 and 1.675 s.
  for (const Case c : {Case{1.0f, 1.75, 2.75, 3.35}, Case{2.0f, 0.875, 1.375, 1.675}}) {
    ManualAnimation animation;
    Update diff;
    diff.base_mut().animation_speed = c.speed;
    ASSERT_TRUE(diff.start(animation.system(), 6.5).has_value());
    animation.at(1.0 / c.speed);
    EXPECT_EQ(diff.slide->get_value(), 200.0);
    animation.at(1.25 / c.speed);
    EXPECT_EQ(diff.slide->get_value(), 0.0);
    EXPECT_EQ(diff.fade->get_value(), 1.0);
    animation.at(c.shown_until);
    EXPECT_EQ(diff.number->get_value(), 6.5);
    // The count has reached zero while the number is still fully opaque; fading comes afterwards,
    // over the remaining 0.6 s at speed 1.
    texts_at(animation, diff, c.zero_at, "+ 0.", "00%");
    EXPECT_EQ(diff.fade->get_value(), 1.0);
    animation.at(c.faded_at);
    EXPECT_EQ(diff.fade->get_value(), 0.0);
    EXPECT_FALSE(diff.is_animating());
  }
}

TEST(CompletionDiffNum, PiecesOfBothVariants) {
  const SizeF head{153, 96}, tail{153, 96};
  Plain plain;
  plain.position = {1297, 392};
  plain.offset = {259, 144};
  // A slide of 10 moves the pieces right and up by the same amount. The head lands at x 1297 + 259
  // + 60 + 10 = 1626 and y 392 + 144 - 10 = 526.
  auto p = plain.pieces(10.0f, head, tail, kTarget);
  EXPECT_FLOAT_EQ(left_of(p.head, head.width), 1297 + 259 + 60 + 10);
  EXPECT_FLOAT_EQ(top_of(p.head, head.height), 392 + 144 - 10);
  EXPECT_FLOAT_EQ(p.head.at(0, 0), 0.8f);
  // The tail starts where the scaled head ends, at 1626 + 122.4 = 1748.4, and sits 18 px lower.
  EXPECT_FLOAT_EQ(left_of(p.tail, tail.width), 1297 + 259 + 60 + 10 + 153 * 0.8f);
  EXPECT_FLOAT_EQ(top_of(p.tail, tail.height), 392 + 144 - 10 + 18);
  EXPECT_FLOAT_EQ(p.tail.at(0, 0), 0.6f);

  Update update;
  update.position = {1297, 392};
  update.offset = {253, -30};
  // With no slide the head is exactly at position plus offset, as this variant has no extra 60 px.
  p = update.pieces(0.0f, head, tail, kTarget);
  EXPECT_FLOAT_EQ(left_of(p.head, head.width), 1550);
  EXPECT_FLOAT_EQ(top_of(p.head, head.height), 362);
  EXPECT_FLOAT_EQ(p.head.at(0, 0), 0.9f);
  EXPECT_FLOAT_EQ(left_of(p.tail, tail.width), 1550 + 153 * 0.9f);
  EXPECT_FLOAT_EQ(top_of(p.tail, tail.height), 380);
  EXPECT_FLOAT_EQ(p.tail.at(0, 0), 0.7f);
  // The widest gain, "+100." and "00%", right of the icon card (to x 1537), within the screen, and above the
  // rising number (from y 466) and the judgement panel (from y 600).
  const SizeF widest_head{4 * 51 + 27, 96};
  p = update.pieces(0.0f, widest_head, tail, kTarget);
  EXPECT_GT(left_of(p.head, widest_head.width), 1537.0f);
  EXPECT_LT(left_of(p.tail, tail.width) + tail.width * 0.7f, 1920.0f);
  // The head's bottom edge is 362 + 86.4 = 448.4 and the tail's is 380 + 67.2 = 447.2.
  EXPECT_LT(top_of(p.head, 96) + 96 * 0.9f, 466.0f);
  EXPECT_LT(top_of(p.tail, 96) + 96 * 0.7f, 466.0f);

  auto map = vxk::graphics::RectangleMap::from_bytes(zorvan_resources::asset_bytes(assets::kAtlasMap));
  ASSERT_TRUE(map.has_value());
  // The plate's size comes from this map, so it must be set before plate() is called.
  plain.panel_rects = *map;
  const auto plate = plain.plate(kTarget);
  // The expected corner is position plus offset alone, 1297 + 259 and 392 + 144, without the 60 px
  // that shift the number.
  EXPECT_FLOAT_EQ(left_of(*plate.world, 303), 1556) << "the plate neither slides nor fades";
  EXPECT_FLOAT_EQ(top_of(*plate.world, 65), 536);
  EXPECT_FALSE(plate.opacity.has_value());
}

}  // namespace
