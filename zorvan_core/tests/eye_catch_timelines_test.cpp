// The timelines of the revolving curtain (kind 5) and the half-turn black (kind 6) sampled on a clock the
// test sets, and the panel and logo placement of the shutter (kind 4) and the half-turn black.
#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cmath>
#include <numbers>

#include <zorvan_resources/src/assets.hpp>

#include "eye_catch/half_turn_black_eye_catch.hpp"
#include "eye_catch/revolving_curtain_vantora_eye_catch.hpp"
#include "eye_catch/shutter_eye_catch.hpp"
#include "eye_catch_frames.hpp"

namespace {

using namespace zorvan_core::eye_catch;
using vxk::animation::StoryboardStatus;
using zorvan_core::test::Frames;
using P = EyeCatchPhase;

// Relative for large values and absolute below 1: a position of 2070 may be off by about 0.002, a
// value of 0 by 0.000001.
constexpr double kTol = 1e-6;
constexpr double kDiagonal = RevolvingCurtainVantoraEyeCatch::kDiagonal;

// Keeps the sample tables readable by reading the variable's current value, that is, the one of
// the last manager run.
double v(const AnimationVariablePtr& variable) { return variable->get_value(); }

/// One sample: at `t` seconds the value read by `read` is `expected`.
struct Sample {
  double t;
  const char* what;
  // A function and not a number, because the value must be read after the clock has moved to t,
  // long after the table was built.
  std::function<double()> read;
  double expected;
};

// Moves the clock to each sample and reads it there. The tables are written in rising time so that
// the clock never runs backwards; equal times just run the manager again. It does not call the
// kind's update, so phases have to be checked separately.
void check(Frames& f, const std::vector<Sample>& samples) {
  for (const auto& s : samples) {
    f.at(s.t);
    EXPECT_NEAR(s.read(), s.expected, kTol * std::max(1.0, std::abs(s.expected))) << s.what << " at " << s.t;
  }
}

// Samples the closing on two target sizes, because the layout mixes parts that scale with fixed
// pixel offsets. With a height of 720, band 1 has its centre y at -180, 0 and 180 at 0, 0.05 and
// 0.1 s.
TEST(RevolvingCurtainTimelines, TheClosingHalfAtSampleTimes) {
  for (const auto& [w, h] : {std::pair{1920.0, 1080.0}, std::pair{1280.0, 720.0}}) {
    SCOPED_TRACE(w);
    Frames f;
    RevolvingCurtainVantoraEyeCatch kind;
    const auto target = Frames::sized_target(static_cast<float>(w), static_cast<float>(h));
    ASSERT_TRUE(kind.start_close(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closing);
    EXPECT_EQ(kind.hide_status(), 1);
    // Taken after the start, because a start replaces the variables; references from before it
    // would not show the new timeline.
    const auto& bg = *kind.background();
    const auto& logo = *kind.logo();
    const auto& b1 = kind.curtains()[0];
    const auto& b2 = kind.curtains()[1];
    EXPECT_EQ(v(logo.zoom), 1.4);
    EXPECT_EQ(v(b1.width), w + 600.0) << "a horizontal band reaches 300 px beyond both side edges";
    // Many rows sit at the middle of a move, where the expected value is the mean of its ends: at
    // 0.15 s and height 1080, band 1 is (540 + 180) / 2 = 360 high. The background zoom runs from
    // 0.1 to 0.5 s, so at 0.15 s an eighth is done: 1.05 - 0.05 / 8 = 1.04375. The switches named
    // "shown" are sampled on both sides of their jump.
    check(f, {
                 {0.0, "band 1 D", [&] { return v(b1.center_y); }, -h / 4},
                 {0.0, "band 2 D", [&] { return v(b2.center_y); }, 1.25 * h},
                 {0.05, "band 1 D", [&] { return v(b1.center_y); }, 0.0},
                 {0.05, "background shown", [&] { return v(bg.shown); }, 0.0},
                 {0.1, "band 1 D", [&] { return v(b1.center_y); }, h / 4},
                 {0.1, "band 2 D", [&] { return v(b2.center_y); }, 0.75 * h},
                 {0.15, "band 1 B", [&] { return v(b1.height); }, (h / 2 + h / 6) / 2},
                 {0.15, "band 2 D", [&] { return v(b2.center_y); }, (0.75 * h + h / 2) / 2},
                 {0.15, "background shown", [&] { return v(bg.shown); }, 1.0},
                 {0.15, "background zoom", [&] { return v(bg.zoom); }, 1.05 - 0.05 * (0.05 / 0.4)},
                 {0.2, "band 1 B", [&] { return v(b1.height); }, h / 6},
                 {0.35, "band 1 E", [&] { return v(b1.angle); }, kDiagonal / 2},
                 {0.35, "band 2 E", [&] { return v(b2.angle); }, kDiagonal / 2},
                 {0.35, "band 1 C", [&] { return v(b1.center_x); }, w / 2},
                 {0.5, "background zoom", [&] { return v(bg.zoom); }, 1.0},
                 {0.52, "logo shown", [&] { return v(logo.shown); }, 0.0},
                 {0.53, "logo shown", [&] { return v(logo.shown); }, 1.0},
                 {0.565, "logo x", [&] { return v(logo.x); }, w / 2 - 75},
                 {0.565, "logo y", [&] { return v(logo.y); }, h / 2 + 75},
                 // Band 1 overshoots to −100 before settling at −80; band 2 to W + 170 before W + 150.
                 {0.5 + 0.9 * 0.13, "band 1 C", [&] { return v(b1.center_x); }, -100.0},
                 {0.5 + 0.9 * 0.13, "band 2 C", [&] { return v(b2.center_x); }, w + 170},
                 {0.63, "band 1 C", [&] { return v(b1.center_x); }, -80.0},
                 {0.63, "band 2 C", [&] { return v(b2.center_x); }, w + 150},
                 {0.63, "band 1 B", [&] { return v(b1.height); }, w / 3 + 200},
                 {0.63, "band 2 B", [&] { return v(b2.height); }, w / 3 + 200},
                 {0.63, "logo x", [&] { return v(logo.x); }, w / 2},
                 {0.8, "band 1 E", [&] { return v(b1.angle); }, kDiagonal},
             });
    // The closing lasts 0.93 s although the last sampled move is over by 0.8 s; just short of the
    // end the phase must not yet have changed.
    f.at(0.92);
    ASSERT_TRUE(kind.update(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closing);
    f.at(0.93);
    ASSERT_TRUE(kind.update(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closed);
    EXPECT_TRUE(kind.visible()) << "a closed curtain keeps drawing its last frame";
  }
}

TEST(RevolvingCurtainTimelines, TheOpeningHalfAtSampleTimes) {
  Frames f;
  RevolvingCurtainVantoraEyeCatch kind;
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  const double w = 1920.0, h = 1080.0;
  // Without a closing before, the bands start at their closed positions.
  ASSERT_TRUE(kind.start_open(f.context, target));
  EXPECT_EQ(kind.hide_status(), 6);
  const auto& bg = *kind.background();
  const auto& logo = *kind.logo();
  const auto& b1 = kind.curtains()[0];
  const auto& b2 = kind.curtains()[1];
  // The overshoot comes early here: 0.013 s is a tenth of the 0.13 s move, where the closing had
  // it at nine tenths. At 0.48 s the bands are half way through the stage from 0.43 to 0.53 s, so
  // band 1 is at (540 + 270) / 2 = 405 and band 2 is (180 + 540) / 2 = 360 high.
  check(f, {
               {0.0, "band 1 C", [&] { return v(b1.center_x); }, -80.0},
               {0.0, "band 2 C", [&] { return v(b2.center_x); }, w + 150},
               {0.0, "band 1 E", [&] { return v(b1.angle); }, kDiagonal},
               {0.013, "band 1 C", [&] { return v(b1.center_x); }, -100.0},
               {0.013, "band 2 C", [&] { return v(b2.center_x); }, w + 170},
               {0.1, "logo shown", [&] { return v(logo.shown); }, 1.0},
               {0.11, "logo shown", [&] { return v(logo.shown); }, 0.0},
               {0.13, "band 1 C", [&] { return v(b1.center_x); }, w / 2},
               {0.13, "band 1 B", [&] { return v(b1.height); }, h / 6},
               {0.13, "logo x", [&] { return v(logo.x); }, w / 2 - 150},
               {0.28, "band 2 E", [&] { return v(b2.angle); }, kDiagonal / 2},
               {0.43, "band 1 E", [&] { return v(b1.angle); }, 0.0},
               {0.48, "band 1 D", [&] { return v(b1.center_y); }, (h / 2 + h / 4) / 2},
               {0.48, "band 2 B", [&] { return v(b2.height); }, (h / 6 + h / 2) / 2},
               {0.52, "background shown", [&] { return v(bg.shown); }, 1.0},
               {0.53, "background zoom", [&] { return v(bg.zoom); }, 1.05},
               {0.54, "background shown", [&] { return v(bg.shown); }, 0.0},
               {0.58, "band 1 D", [&] { return v(b1.center_y); }, 0.0},
               {0.63, "band 1 D", [&] { return v(b1.center_y); }, -h / 4},
               {0.63, "band 2 D", [&] { return v(b2.center_y); }, 1.25 * h},
           });
  // The samples have left the clock at 0.63 s, the end of the opening, but the phase changes only
  // once the kind itself is updated.
  ASSERT_TRUE(kind.update(f.context, target));
  EXPECT_EQ(kind.phase(), P::Opened);
  EXPECT_FALSE(kind.visible()) << "the update that reports opened also hides it";
}

// First the lengths of both halves at two speed factors, then a restart in the middle of a
// closing.
TEST(RevolvingCurtainTimelines, LengthsScaleWithTheSpeedFactorAndARestartReplacesEveryVariable) {
  struct Case {
    float speed;
    bool closing;
    double seconds;
  };
  // The factor divides the whole length: 0.93 / 2 = 0.465 for the closing and 0.63 / 2 = 0.315 for
  // the opening.
  for (const auto c :
       {Case{1.0f, true, 0.93}, Case{2.0f, true, 0.465}, Case{1.0f, false, 0.63}, Case{2.0f, false, 0.315}}) {
    SCOPED_TRACE(testing::Message() << c.speed << (c.closing ? " closing" : " opening"));
    Frames f;
    RevolvingCurtainVantoraEyeCatch kind;
    kind.base_mut().animation_speed = c.speed;
    const auto target = Frames::sized_target(1920.0f, 1080.0f);
    ASSERT_TRUE(c.closing ? kind.start_close(f.context, target) : kind.start_open(f.context, target));
    // Updated before the manager has run since the start, to catch the state in which the
    // storyboard is merely scheduled.
    ASSERT_TRUE(kind.update(f.context, target));
    // Only scheduled: a closing is not drawn yet, an opening is (it covers the screen from its start).
    EXPECT_EQ(kind.visible(), !c.closing);
    // Still playing 2 ms before the end and finished at the end, so the length can be neither
    // shorter nor longer than the table says.
    f.at(c.seconds - 0.002);
    EXPECT_EQ(kind.storyboard()->get_status().value(), StoryboardStatus::Playing);
    f.at(c.seconds);
    EXPECT_EQ(kind.storyboard()->get_status().value(), StoryboardStatus::Ready);
  }

  Frames f;
  RevolvingCurtainVantoraEyeCatch kind;
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  ASSERT_TRUE(kind.start_close(f.context, target));
  f.at(0.3);
  // A copy of the handle, so that it still names the first closing's variable once the restart has
  // put another in its place.
  const auto old_band = kind.curtains()[0].center_x;
  ASSERT_TRUE(kind.start_open(f.context, target));
  EXPECT_NE(kind.curtains()[0].center_x, old_band);
  // The clock stays at 0.3 s; the call is there to run the manager once for the new storyboard.
  // Its first values are the closed positions, although the closing was cut off long before
  // reaching them: -80 for band 1 and 1920 / 3 + 200 = 840 for the height of band 2.
  f.at(0.3);
  EXPECT_EQ(v(kind.curtains()[0].center_x), -80.0) << "the opening starts from its own first values";
  EXPECT_EQ(v(kind.curtains()[1].height), 1920.0 / 3 + 200);
}

// Works on the timeline directly, without the kind around it. Each build starts at the current
// clock time, so the sample times of later builds are offset by the time they were built at.
TEST(HalfTurnBlackTimelines, BothHalvesAtSampleTimes) {
  constexpr double w = 1920.0;
  constexpr double a = HalfTurnBlackEyeCatch::kOutAngle;
  Frames f;
  const auto system = f.context.animation_system->read();
  auto closing = HalfTurnBlackTimeline::build(*system, w, 1.0, true);
  ASSERT_TRUE(closing.has_value());
  const auto& c = *closing;
  // The lower panel enters from -500 to 0 in 0.08 s, then covers 960 px in the remaining 0.32 s,
  // so it stands at 480 at 0.24 s. The upper panel mirrors it, w minus the lower x. Angle, dimming
  // and logo opacity take the full 0.4 s and are half done at 0.2 s.
  check(f, {
               {0.0, "lower x", [&] { return v(c.lower_panel_x); }, -500.0},
               {0.0, "upper x", [&] { return v(c.upper_panel_x); }, w + 500},
               {0.0, "angle", [&] { return v(c.lower_panel_angle); }, a},
               {0.04, "lower x", [&] { return v(c.lower_panel_x); }, -250.0},
               {0.08, "lower x", [&] { return v(c.lower_panel_x); }, 0.0},
               {0.08, "upper x", [&] { return v(c.upper_panel_x); }, w},
               {0.2, "dim", [&] { return v(c.dim_opacity); }, 0.35},
               {0.2, "angle", [&] { return v(c.upper_panel_angle); }, a / 2},
               {0.2, "logo opacity", [&] { return v(c.logo_opacity); }, 0.5},
           });
  // The logo eases: a short acceleration, then a long deceleration to rest.
  EXPECT_GT(v(c.logo_left), 1072.0 + 75.0);
  EXPECT_EQ(c.storyboard->get_status().value(), StoryboardStatus::Playing);
  check(f, {
               {0.24, "lower x", [&] { return v(c.lower_panel_x); }, w / 4},
               {0.24, "upper x", [&] { return v(c.upper_panel_x); }, w - w / 4},
               {0.4, "lower x", [&] { return v(c.lower_panel_x); }, w / 2},
               {0.4, "angle", [&] { return v(c.lower_panel_angle); }, 0.0},
               {0.4, "dim", [&] { return v(c.dim_opacity); }, 0.7},
               {0.4, "logo left", [&] { return v(c.logo_left); }, 1222.0},
               {0.89, "logo left", [&] { return v(c.logo_left); }, 1222.0},
           });
  // Everything has come to rest by 0.4 s, yet the storyboard goes on until 0.9 s; the closing's
  // length is set by its end, not by the last visible movement.
  f.at(0.9);
  EXPECT_EQ(c.storyboard->get_status().value(), StoryboardStatus::Ready);

  // Built at clock time 0.9, so 1.14 s is 0.24 s into the opening and 1.5 s is its end after 0.6
  // s.
  auto opening = HalfTurnBlackTimeline::build(*system, w, 1.0, false);
  ASSERT_TRUE(opening.has_value());
  const auto& o = *opening;
  // The panels go back the way they came: 960 to 0 in 0.48 s, then out to -500 in 0.12 s. The
  // dimming does not fade out from 0.7 but is 0 from the first sample on.
  check(f, {
               {0.9, "lower x", [&] { return v(o.lower_panel_x); }, w / 2},
               {0.9, "dim", [&] { return v(o.dim_opacity); }, 0.0},
               {1.14, "lower x", [&] { return v(o.lower_panel_x); }, w / 4},
               {1.14, "upper x", [&] { return v(o.upper_panel_x); }, w - w / 4},
               {1.2, "angle", [&] { return v(o.upper_panel_angle); }, a / 2},
               {1.2, "dim", [&] { return v(o.dim_opacity); }, 0.0},
               {1.38, "lower x", [&] { return v(o.lower_panel_x); }, 0.0},
               {1.5, "lower x", [&] { return v(o.lower_panel_x); }, -500.0},
               {1.5, "upper x", [&] { return v(o.upper_panel_x); }, w + 500},
               {1.5, "logo left", [&] { return v(o.logo_left); }, 1072.0},
               {1.5, "logo opacity", [&] { return v(o.logo_opacity); }, 0.0},
           });
  f.at(1.51);
  EXPECT_EQ(o.storyboard->get_status().value(), StoryboardStatus::Ready);

  // At twice the speed the closing half lasts 0.45 s and the opening half 0.3 s.
  double start = 2.0;
  for (const auto& [closing_half, seconds] : {std::pair{true, 0.45}, std::pair{false, 0.3}}) {
    f.at(start);
    auto fast = HalfTurnBlackTimeline::build(*system, w, 2.0, closing_half);
    ASSERT_TRUE(fast.has_value());
    f.at(start + seconds - 0.002);
    EXPECT_EQ(fast->storyboard->get_status().value(), StoryboardStatus::Playing);
    f.at(start + seconds);
    start += 1.0;
    EXPECT_EQ(fast->storyboard->get_status().value(), StoryboardStatus::Ready);
    // Seen from the centre of the screen the two panels stay point-symmetric.
    EXPECT_NEAR(v(fast->upper_panel_x), w - v(fast->lower_panel_x), 1e-9);
  }
}

// Pure geometry, with no clock or storyboard involved. The arguments are the target size, the
// pivot's x, the angle and whether the lower panel is meant.
TEST(HalfTurnBlackPanels, AtAngleZeroThePanelsCoverTheTargetAndTurnAboutTheirPivots) {
  struct Case {
    float w, h;
  };
  for (const auto c : {Case{1920.0f, 1080.0f}, Case{1280.0f, 720.0f}}) {
    const auto lower = HalfTurnBlackEyeCatch::panel_corners(c.w, c.h, c.w / 2, 0.0f, true).points();
    const auto upper = HalfTurnBlackEyeCatch::panel_corners(c.w, c.h, c.w / 2, 0.0f, false).points();
    ASSERT_EQ(lower.size(), 4u);
    // At angle 0, point 0 is the top left corner and point 2 the bottom right. For 1920 x 1080 the
    // lower panel spans -480 to 2400 across and 540 to 1620 down, so it overlaps each side by a
    // quarter of the width.
    EXPECT_NEAR(lower[0].x, -c.w / 4, 1e-3);
    EXPECT_NEAR(lower[0].y, c.h / 2, 1e-3);
    EXPECT_NEAR(lower[2].x, 5 * c.w / 4, 1e-3);
    EXPECT_NEAR(lower[2].y, 3 * c.h / 2, 1e-3);
    // The upper panel ends at h / 2, exactly where the lower one begins, so the two meet without a
    // gap.
    EXPECT_NEAR(upper[0].y, -c.h / 2, 1e-3);
    EXPECT_NEAR(upper[2].y, c.h / 2, 1e-3);
  }
  // At 3π/4 the lower panel reaches up and to the left of its pivot, the upper one down and to the right.
  const float a = static_cast<float>(HalfTurnBlackEyeCatch::kOutAngle);
  const auto lower = HalfTurnBlackEyeCatch::panel_corners(1920, 1080, 0.0f, a, true).points();
  const auto upper = HalfTurnBlackEyeCatch::panel_corners(1920, 1080, 1920.0f, a, false).points();
  // The mean of the four corners is the panel's centre. Comparing centres shows the direction a
  // panel has turned in without depending on the order of its corners.
  float lower_mid_x = 0, lower_mid_y = 0, upper_mid_x = 0, upper_mid_y = 0;
  for (int i = 0; i < 4; ++i) {
    lower_mid_x += lower[i].x / 4;
    lower_mid_y += lower[i].y / 4;
    upper_mid_x += upper[i].x / 4;
    upper_mid_y += upper[i].y / 4;
  }
  // Each centre is compared with its own pivot: x is 0 for the lower panel and 1920 for the upper
  // one, and the height is the middle of the target, 540.
  EXPECT_LT(lower_mid_x, 0.0f);
  EXPECT_LT(lower_mid_y, 540.0f);
  EXPECT_GT(upper_mid_x, 1920.0f);
  EXPECT_GT(upper_mid_y, 540.0f);
}

TEST(EyeCatchLogoPlacement, ShutterAndHalfTurnPlaceTheTitleLogoByItsOwnSize) {
  // Corners of the logo's quad in the drawing space (centre origin, y up) turned into target pixels.
  const auto box = [](const vxk::math::Matrix4x4& m, vxk::graphics::SizeF logo, vxk::graphics::SizeF target) {
    const float cx = m.m[12], cy = m.m[13];
    const float hw = logo.width * m.m[0] / 2, hh = logo.height * m.m[5] / 2;
    return std::array<float, 4>{cx - hw + target.width / 2, target.height / 2 - (cy + hh), cx + hw + target.width / 2,
                                target.height / 2 - (cy - hh)};
  };
  // The true size of the title logo picture, which the picture test at the end verifies.
  const vxk::graphics::SizeF logo{1251.0f, 675.0f};
  for (const auto target : {vxk::graphics::SizeF{1920.0f, 1080.0f}, vxk::graphics::SizeF{1280.0f, 720.0f}}) {
    // The shutter's logo sits in the bottom right corner and is 730 px wide on both targets, so it
    // does not shrink with the screen. Its height follows the picture's proportions: 675 * 730 /
    // 1251 is about 393.9, which puts its top at about 686.1 on a height of 1080.
    const auto s = box(ShutterEyeCatch::logo_transform(target, logo), logo, target);
    EXPECT_NEAR(s[0], target.width - 730.0f, 1e-2);
    EXPECT_NEAR(s[1], target.height - 675.0f * 730.0f / 1251.0f, 1e-2);
    EXPECT_NEAR(s[2], target.width, 1e-2);
    EXPECT_NEAR(s[3], target.height, 1e-2);
  }
  // The left edge is passed in, since the timeline animates it; 1222 is the value at which it
  // comes to rest. The width is 640 px, so the height is 675 * 640 / 1251, about 345.3.
  const auto h = box(HalfTurnBlackEyeCatch::logo_transform({1920, 1080}, logo, 1222.0f), logo, {1920, 1080});
  EXPECT_NEAR(h[0], 1222.0f, 1e-2);
  EXPECT_NEAR(h[1], 750.0f, 1e-2);
  EXPECT_NEAR(h[2], 1222.0f + 640.0f, 1e-2);
  EXPECT_NEAR(h[3] - h[1], 675.0f * 640.0f / 1251.0f, 1e-2);
}

TEST(ShutterPanels, TheTableAndEachPanelsPlacement) {
  const auto& layouts = ShutterEyeCatch::kPanelLayouts;
  double last = 0.0;
  // The last panel to finish sets the length, so the latest delay + duration counts, not the
  // longest duration.
  for (const auto& s : layouts) last = std::max(last, s.delay + s.duration);
  EXPECT_NEAR(last, 0.6, 1e-12) << "all panels are in place 0.6 s after the start";

  ShutterAnimation upright;
  upright.size = {370, 740};
  upright.open_position = {-211, 541};
  upright.closed_position = {289, 541};
  // The argument is the progress: 1 gives the closed position, 0.5 the point half way from the
  // open one. corners() needs no running animation for this.
  const auto closed = upright.corners(1.0f).points();
  EXPECT_NEAR(closed[0].x, 289 - 185, 1e-3);
  EXPECT_NEAR(closed[0].y, 541 - 370, 1e-3);
  EXPECT_NEAR(closed[2].x, 289 + 185, 1e-3);
  const auto halfway = upright.corners(0.5f).points();
  // The mean of two opposite corners is the centre: (-211 + 289) / 2 = 39.
  EXPECT_NEAR((halfway[0].x + halfway[2].x) / 2, 39.0f, 1e-3);

  // A turned square: its corners lie on the axes through its centre, at half its diagonal.
  ShutterAnimation turned;
  turned.size = {910, 910};
  // An eighth of a turn, π / 4 in radians.
  turned.angle = 0.7853982f;
  turned.open_position = {-450, 1530};
  turned.closed_position = {0, 1080};
  const auto t = turned.corners(1.0f).points();
  const float half_diagonal = 910.0f * std::numbers::sqrt2_v<float> / 2;
  // The turn moves the former top left corner straight above the centre and the former top right
  // one directly to its right. Half the diagonal is about 643.5, so the first lies at about (0,
  // 436.5) and the second at about (643.5, 1080).
  EXPECT_NEAR(t[0].x, 0.0f, 1e-2);
  EXPECT_NEAR(t[0].y, 1080.0f - half_diagonal, 1e-2);
  EXPECT_NEAR(t[1].x, half_diagonal, 1e-2);
  EXPECT_NEAR(t[1].y, 1080.0f, 1e-2);
}

// Ties the pictures to the numbers the layouts use: a picture replaced by one of another size or
// without transparency fails here, not as a shifted logo on the screen.
TEST(EyeCatchPictures, TheBuiltInPicturesHaveTheSizesTheLayoutsRestOn) {
  struct Case {
    const char* name;
    int width, height;
    bool opaque;
  };
  for (const auto& c :
       {Case{"common/title_logo.png", 1251, 675, false}, Case{"transition/curtain_background.png", 1920, 1080, true},
        Case{"core/logo.png", 582, 91, false}}) {
    SCOPED_TRACE(c.name);
    const auto bytes = zorvan_resources::asset_bytes(c.name);
    // 33 bytes are the PNG signature (8) plus the complete header chunk (25). The check has to
    // stop the test, because byte 24 is read next; that is the bit depth, right after the width
    // and height.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 8) << "8 bits per channel";
    int w = 0, h = 0, n = 0;
    // The final 4 forces RGBA output whatever the file stores, so the alpha value of each pixel
    // can be found at every fourth byte. n receives the file's own channel count and is not looked
    // at.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    std::size_t transparent = 0;
    // Starts at the first alpha byte and counts each pixel that is not fully opaque, partly
    // transparent edges included.
    for (std::size_t i = 3; i < std::size_t(w) * std::size_t(h) * 4; i += 4) transparent += pixels[i] < 255 ? 1 : 0;
    if (c.opaque) {
      EXPECT_EQ(transparent, 0u);
    } else {
      // Lettering on a transparent ground: the corners are clear, a good part of the picture is not.
      EXPECT_EQ(pixels[3], 0);
      // More than a quarter of the pixels must let something through, but not all of them, so
      // neither an opaque nor an empty picture passes.
      EXPECT_GT(transparent, std::size_t(w) * std::size_t(h) / 4);
      EXPECT_LT(transparent, std::size_t(w) * std::size_t(h));
    }
    // The decoded pixels belong to the caller. The checks after the null test are EXPECTs, which
    // do not leave the loop body early, so this line is reached for each decoded picture.
    stbi_image_free(pixels);
  }
}

}  // namespace
