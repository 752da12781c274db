// The song-start transition (kind 7) on a clock the test sets: the closing and the opening sampled at the
// times of their timelines, the phase ends at speed factors 1 and 2, the shapes' outlines and what the shape
// pass fills, the quads of both batches, the life cycle, and what a missing asset or a failed start leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <zorvan_resources/src/assets.hpp>

#include "eye_catch/song_start_eye_catch.hpp"
#include "eye_catch/song_start_shapes.hpp"
#include "eye_catch_frames.hpp"

namespace {

using namespace zorvan_core::eye_catch;
using namespace zorvan_core::eye_catch::song_start;
using vxk::graphics::RectangleMap;
using vxk::graphics::RectF;
using vxk::graphics::SizeF;
using vxk::graphics::TextureDrawParam;
using zorvan_core::test::Frames;
using P = EyeCatchPhase;

constexpr double kPi = std::numbers::pi;
constexpr SizeF kScreen{1920.0f, 1080.0f};

double v(const AnimationVariablePtr& variable) { return variable->get_value(); }

// A function that returns a value cannot hold an ASSERT, so a map that fails to load marks the
// test as failed and the caller goes on with an empty map instead of dereferencing an error.
RectangleMap built_in_map() {
  auto map = RectangleMap::from_bytes(zorvan_resources::asset_bytes(SongStartEyeCatch::kMapName));
  EXPECT_TRUE(map.has_value());
  return map ? *map : RectangleMap{};
}

/// The built-in map without the names given.
RectangleMap map_without(std::initializer_list<std::string_view> left_out) {
  const RectangleMap full = built_in_map();
  RectangleMap::Entries entries;
  // The walk goes over kSpriteNames rather than over the map's own entries, so a left-out name
  // that is no sprite name has no effect.
  for (const std::string_view name : kSpriteNames) {
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) entries.emplace(name, full.get(name));
  }
  return RectangleMap(std::move(entries));
}

/// A kind with an atlas (a picture without pixels: the tests only look at what would be drawn).
struct Kind {
  // The speed factor is set before any start, since a start builds its storyboards with the factor
  // it finds. The empty Texture2D still counts as a picture being present; a missing one is
  // expressed by passing nullopt to load_atlas. The default map is loaded anew for each Kind.
  explicit Kind(float speed = 1.0f, std::optional<RectangleMap> map = built_in_map()) {
    kind.base_mut().animation_speed = speed;
    kind.load_atlas(vxk::graphics::Texture2D{}, std::move(map));
  }
  /// Moves the clock to `t` seconds after the start, runs the animation update and the kind's update.
  P at(Frames& f, double t) {
    // The clock has to move before the update: the phase changes inside update, which judges the
    // storyboards as the clock has left them. A test that calls only `f.at` moves the animated
    // values but keeps the phase.
    f.at(t);
    EXPECT_TRUE(kind.update(f.context, target));
    return kind.phase();
  }
  // Needs a start that has built a set; without an atlas, after a failed start or after deactivate
  // there is nothing to dereference. Each start replaces the set, so a reference taken from here
  // must be fetched again after the next start.
  const SongStartSet& set() const { return *kind.set(); }

  SongStartEyeCatch kind;
  // This member owns the target for the whole test. The kind stops the program when the target it
  // is handed is already gone.
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target = Frames::sized_target(1920.0f, 1080.0f);
};

// `read` is a callable and not a number because the value must be taken after the clock has
// reached `t`. `t` counts from the start passed to check, not from the clock's zero.
struct Sample {
  double t;
  const char* what;
  std::function<double()> read;
  double expected;
};

// Moves only the clock and the animations, never the kind's update, so the phase stays what the
// start made it. The tolerance is relative for large values and absolute below 1: an expected 1000
// may be off by 0.001, an expected 0 by 0.000001.
void check(Frames& f, double start, const std::vector<Sample>& samples) {
  for (const auto& s : samples) {
    f.at(start + s.t);
    EXPECT_NEAR(s.read(), s.expected, 1e-6 * std::max(1.0, std::abs(s.expected))) << s.what << " at " << s.t;
  }
}

/// Where a quad's centre lies in design pixels (y down) on the 1920 × 1080 screen, and its linear part.
struct Placed {
  float x, y, a, b, c, d, opacity;
};
// Undoes the quad space, whose origin is the screen's centre with y upwards: a translation of
// (-960, 540) becomes the pixel (0, 0). The halves 960 and 540 are fixed, so this holds only for
// batches made with kScreen. The linear part is passed on as it is, still in the y-up space. Both
// `world` and `opacity` must be set.
Placed placed(const TextureDrawParam& e) {
  const auto& m = *e.world;
  return {m.at(3, 0) + 960.0f, 540.0f - m.at(3, 1), m.at(0, 0), m.at(0, 1), m.at(1, 0), m.at(1, 1), *e.opacity};
}

// The times are multiples of 0.0167 s: 0.4342 is frame 26, the end of the longest storyboard.
// Samples just before and after a time pin down a sudden switch, as with the G's opacity, 0 at
// 0.2504 and 1 at 0.2506.
TEST(SongStartClosing, ValuesAtTheTimesOfItsTimeline) {
  Frames f;
  Kind k;
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  EXPECT_EQ(k.kind.phase(), P::Closing);
  EXPECT_EQ(k.kind.hide_status(), 1);
  const auto& s = k.set();
  const auto& g = s.letters.g;
  const auto& o = s.letters.o;
  const auto& e = s.letters.e;
  // The start call was made with the clock at 0, so the sample times are clock times here. The
  // belt shows how a ramp is checked: it begins at 0.1336 and takes 0.1169 s, so at 0.1337 it has
  // covered 0.0001 / 0.1169 of the way from 1.2078125 to 0.95, and at 0.2505 it is there.
  check(f, 0.0,
        {
            // At once: the top-left panels stand in their corner, the others wait outside the screen.
            {0.0, "top-left opacity", [&] { return v(s.top_left.opacity); }, 1.0},
            {0.0, "top-right white x", [&] { return v(s.top_right.white_x); }, 8060.0 / 3.0},
            {0.0, "top-right blue y", [&] { return v(s.top_right.blue_y); }, -358.0},
            {0.0, "bottom-left white x", [&] { return v(s.bottom_left.white_x); }, -911.0 - 2300.0 / 3.0},
            {0.0, "bottom-left blue x", [&] { return v(s.bottom_left.blue_x); }, -843.0},
            {0.0, "G x", [&] { return v(g.centre_x); }, 301.0},
            {0.0, "G scale", [&] { return v(g.scale); }, 1.875802998},
            {0.0, "G opacity", [&] { return v(g.opacity); }, 0.0},
            {0.0, "belt scale", [&] { return v(s.belt.scale); }, 1.2078125},
            {0.0, "ring scale", [&] { return v(s.ring.scale); }, 1.0},
            {0.0, "ring opacity", [&] { return v(s.ring.opacity); }, 0.0},
            {0.0, "large star scale", [&] { return v(s.large_star.scale); }, 0.0},
            {0.1169, "bars length", [&] { return v(s.bars.length); }, 146.5},
            {0.1335, "belt opacity", [&] { return v(s.belt.opacity); }, 0.0},
            {0.1337, "belt opacity", [&] { return v(s.belt.opacity); }, 1.0},
            {0.1337, "belt scale", [&] { return v(s.belt.scale); }, 1.2078125 - (1.2078125 - 0.95) * 0.0001 / 0.1169},
            {0.167, "bars length", [&] { return v(s.bars.length); }, 293.0},
            {0.1837, "top-right white x", [&] { return v(s.top_right.white_x); }, 1000.0},
            {0.2004, "bottom-right white x", [&] { return v(s.bottom_right.white_x); }, 1009.0},
            {0.2171, "top-right white x", [&] { return v(s.top_right.white_x); }, 1009.0},
            {0.2171, "bottom-left white x", [&] { return v(s.bottom_left.white_x); }, 0.0},
            {0.2504, "G opacity", [&] { return v(g.opacity); }, 0.0},
            {0.2505, "belt scale", [&] { return v(s.belt.scale); }, 0.95},
            {0.2506, "G opacity", [&] { return v(g.opacity); }, 1.0},
            {0.2672, "belt scale", [&] { return v(s.belt.scale); }, 1.0},
            {0.2672, "O x", [&] { return v(o.centre_x); }, 1138.5},
            {0.334, "G x", [&] { return v(g.centre_x); }, 772.0},
            {0.334, "G y", [&] { return v(g.centre_y); }, 538.0},
            {0.334, "G scale", [&] { return v(g.scale); }, 0.856531049},
            {0.3507, "top-left line x", [&] { return v(s.top_left.line_x); }, (4.0 + 317.0) / 2.0},
            {0.3507, "O y", [&] { return v(o.centre_y); }, 541.5},
            {0.3674, "E x", [&] { return v(e.centre_x); }, 1463.0},
            {0.3841, "bottom-right line y", [&] { return v(s.bottom_right.line_y); }, 923.0},
            {0.4175, "bottom-right blue x", [&] { return v(s.bottom_right.blue_x); }, 1077.0},
            {0.4342, "top-right blue x", [&] { return v(s.top_right.blue_x); }, 1077.0},
            {0.4342, "top-right blue y", [&] { return v(s.top_right.blue_y); }, 0.0},
            {0.4342, "bottom-left blue y", [&] { return v(s.bottom_left.blue_y); }, 1080.0 - 358.0},
            {0.4342, "E x", [&] { return v(e.centre_x); }, 1508.5},
            {0.4342, "E y", [&] { return v(e.centre_y); }, 474.0},
            {0.4342, "E scale", [&] { return v(e.scale); }, 1.0},
            {0.4342, "O x", [&] { return v(o.centre_x); }, 1131.5},
            {0.4342, "G y", [&] { return v(g.centre_y); }, 533.5},
            // What the closing keeps hidden stays so.
            {0.4342, "covers opacity", [&] { return v(s.covers.opacity); }, 0.0},
            {0.4342, "yellow star opacity", [&] { return v(s.yellow_star.opacity); }, 0.0},
            {0.4342, "medium star scale", [&] { return v(s.medium_star.scale); }, 0.0},
            {0.4342, "beaded ring opacity", [&] { return v(s.beaded_ring.opacity); }, 0.0},
        });
}

TEST(SongStartClosing, EndsAtTheFirstUpdateAfterItsLongestStoryboardAtSpeedOneAndTwo) {
  // A factor of 2 halves every duration, so 0.4342 becomes 0.2171. Each round has its own Frames
  // and Kind, which puts the clock back to 0.
  for (const auto& [speed, end] : {std::pair{1.0f, 0.4342}, std::pair{2.0f, 0.2171}}) {
    SCOPED_TRACE(speed);
    Frames f;
    Kind k(speed);
    ASSERT_TRUE(k.kind.start_close(f.context, k.target));
    EXPECT_EQ(k.at(f, end * 0.5), P::Closing);
    // One microsecond on either side of the end shows that the phase waits for the longest
    // storyboard and does not turn early.
    EXPECT_EQ(k.at(f, end - 1e-6), P::Closing);
    EXPECT_EQ(k.at(f, end + 1e-6), P::Closed);
    // A closed run stays closed, its set drawn at its last values.
    EXPECT_EQ(k.at(f, end + 1.0), P::Closed);
    EXPECT_EQ(v(k.set().letters.e.centre_x), 1508.5);
    EXPECT_EQ(v(k.set().bars.length), 293.0);
  }
}

TEST(SongStartOpening, ValuesAtTheFramesOfItsTimeline) {
  Frames f;
  Kind k;
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  // The closing must have finished first: 0.5 lies beyond its end at 0.4342, so the opening begins
  // from the closed picture.
  ASSERT_EQ(k.at(f, 0.5), P::Closed);
  // The opening starts at clock time 0.6, not at 0, so its samples also prove that the timeline
  // counts from the start call. The clock is moved there before start_open, because that is the
  // moment the storyboards are scheduled from.
  const double t0 = 0.6;
  f.at(t0);
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  EXPECT_EQ(k.kind.phase(), P::Opening);
  EXPECT_EQ(k.kind.hide_status(), 6);
  const auto& s = k.set();
  // Turns a frame number into seconds: frame 18 is 0.3006, where most storyboards end, and frame
  // 19 is 0.3173, where the yellow star's ends.
  const auto frame = [](int n) { return n * 0.0167; };
  // Several values run in two stretches that meet at frame 6: the ring shrinks from 5.5 to 0
  // there, through 2.75 at frame 3, and then grows to 9.5 at frame 18. The covers widen by 320 px
  // a frame from frame 4, so they measure 960 at frame 7 and 1920 at frame 10.
  check(
      f, t0,
      {
          // Where the closing ended.
          {0.0, "top-left line x", [&] { return v(s.top_left.line_x); }, 317.0},
          {0.0, "bottom-left blue y", [&] { return v(s.bottom_left.blue_y); }, 722.0},
          {0.0, "bars length", [&] { return v(s.bars.length); }, 293.0},
          {0.0, "G x", [&] { return v(s.letters.g.centre_x); }, 737.5},
          {0.0, "ring scale", [&] { return v(s.ring.scale); }, 5.5},
          {0.0, "orbit scale", [&] { return v(s.beaded_ring.scale); }, 7.5},
          {0.0, "yellow star angle", [&] { return v(s.yellow_star.rotation); }, kPi / 8},
          {frame(3), "ring scale", [&] { return v(s.ring.scale); }, 2.75},
          {frame(4), "covers width", [&] { return v(s.covers.width); }, 0.0},
          {frame(6), "ring scale", [&] { return v(s.ring.scale); }, 0.0},
          {frame(6), "orbit scale", [&] { return v(s.beaded_ring.scale); }, 0.0},
          {frame(6), "orbit angle", [&] { return v(s.beaded_ring.rotation); }, kPi / 4},
          {frame(6) - 1e-4, "large star opacity", [&] { return v(s.large_star.opacity); }, 0.0},
          {frame(6), "small star scale", [&] { return v(s.small_star.scale); }, 0.0},
          {frame(6) + 1e-4, "medium star opacity", [&] { return v(s.medium_star.opacity); }, 1.0},
          {frame(7), "covers width", [&] { return v(s.covers.width); }, 960.0},
          {frame(9), "top-right line x", [&] { return v(s.top_right.line_x); }, 1510.0},
          {frame(10), "covers width", [&] { return v(s.covers.width); }, 1920.0},
          {frame(11), "top-left line", [&] { return v(s.top_left.line_x) + v(s.top_left.line_y); }, 4.0 - 253.0},
          {frame(11), "top-right line", [&] { return v(s.top_right.line_x) + v(s.top_right.line_y); }, 1823.0 - 253.0},
          {frame(11), "bottom-left line", [&] { return v(s.bottom_left.line_x) + v(s.bottom_left.line_y); },
           4.0 + 1236.0},
          {frame(11), "bottom-right line", [&] { return v(s.bottom_right.line_x) + v(s.bottom_right.line_y); },
           1823.0 + 1236.0},
          {frame(12), "orbit angle", [&] { return v(s.beaded_ring.rotation); }, kPi / 2},
          {frame(12), "orbit scale", [&] { return v(s.beaded_ring.scale); }, 3.0},
          {frame(12), "small star opacity", [&] { return v(s.small_star.opacity); }, 1.0},
          {frame(14), "belt opacity", [&] { return v(s.belt.opacity); }, 1.0},
          {frame(16), "letters opacity", [&] { return v(s.letters.o.opacity); }, 0.5},
          {frame(18), "ring scale", [&] { return v(s.ring.scale); }, 9.5},
          {frame(18), "ring opacity", [&] { return v(s.ring.opacity); }, 0.0},
          {frame(18), "orbit scale", [&] { return v(s.beaded_ring.scale); }, 6.0},
          {frame(18), "large star scale", [&] { return v(s.large_star.scale); }, 8.0},
          {frame(18), "medium star scale", [&] { return v(s.medium_star.scale); }, 8.0},
          {frame(18), "small star scale", [&] { return v(s.small_star.scale); }, 17.0},
          {frame(18), "small star opacity", [&] { return v(s.small_star.opacity); }, 0.0},
          {frame(18), "covers opacity", [&] { return v(s.covers.opacity); }, 0.0},
          {0.3173, "yellow star scale", [&] { return v(s.yellow_star.scale); }, 3.0},
          {0.3173, "yellow star angle", [&] { return v(s.yellow_star.rotation); }, -0.35 * kPi},
          {0.3173, "yellow star opacity", [&] { return v(s.yellow_star.opacity); }, 0.0},
      });
}

TEST(SongStartOpening, EndsAtTheFirstUpdateAfterTheYellowStarsStoryboardAtSpeedOneAndTwo) {
  for (const auto& [speed, end] : {std::pair{1.0f, 0.3173}, std::pair{2.0f, 0.15865}}) {
    SCOPED_TRACE(speed);
    Frames f;
    Kind k(speed);
    // No closing comes before this opening: an opening builds its own set and does not depend on
    // an earlier run.
    ASSERT_TRUE(k.kind.start_open(f.context, k.target));
    // 18/19 of the star's length is frame 18. At speed 1 that is 0.3006 of 0.3173, so one frame is
    // left in which only the star's storyboard holds the phase back.
    EXPECT_EQ(k.at(f, end * 18.0 / 19.0 + 1e-6), P::Opening) << "the other storyboards are done, the star's is not";
    EXPECT_EQ(k.at(f, end - 1e-6), P::Opening);
    EXPECT_EQ(k.at(f, end + 1e-6), P::Opened);
  }
}

// ---- the shapes ----

TEST(SongStartShapes, RingsAndStarsHoldTheirPoints) {
  const ShapeOutline ring = ring_outline();
  EXPECT_TRUE(ring.contains({92, 0}));
  EXPECT_TRUE(ring.contains({0, -99}));
  EXPECT_FALSE(ring.contains({0, 0}));
  EXPECT_FALSE(ring.contains({101, 0}));
  EXPECT_FALSE(ring.contains({-84, 0}));
  // The distance is signed: negative inside the outline, zero on its edge. Here -5 says that the
  // nearest edge is 5 units away.
  EXPECT_NEAR(ring.distance({0, 90}), -5.0f, 1e-4f) << "in the middle of the band";

  const ShapeOutline beaded = beaded_ring_outline();
  // The beads are counted from 1 in the names and from 0 in the array, so bead 6 is kBeads[5].
  // Bead centres lie on a circle of radius 98.
  const Point2F bead6 = bead_centre(kBeads[5]);
  EXPECT_NEAR(bead6.x, 98.0f, 1e-4f);
  EXPECT_NEAR(bead6.y, 0.0f, 1e-4f);
  EXPECT_TRUE(beaded.contains(bead6));
  // Bead 1 (radius 10, a quarter of the way round, clockwise on screen) stands out on both sides: 88 to 108.
  const Point2F bead1 = bead_centre(kBeads[0]);
  EXPECT_NEAR(bead1.x, 0.0f, 1e-3f);
  EXPECT_NEAR(bead1.y, 98.0f, 1e-3f);
  EXPECT_NEAR(beaded.distance({0, 108}), 0.0f, 1e-3f);
  EXPECT_NEAR(beaded.distance({0, 88}), 0.0f, 1e-3f);
  EXPECT_TRUE(beaded.contains({0, 107.9f}));
  EXPECT_FALSE(beaded.contains({0, 108.1f}));
  // Bead 5 (radius 3) reaches from 95 to 101.
  const Point2F bead5 = bead_centre(kBeads[4]);
  const float r5 = std::hypot(bead5.x, bead5.y);
  // Multiplying the centre by 100.9 / r5 moves the point outwards along the bead's own direction
  // until it is 100.9 from the origin. That is beyond the thin ring's outer edge at 100, so only
  // the bead can contain it.
  EXPECT_TRUE(beaded.contains({bead5.x * 100.9f / r5, bead5.y * 100.9f / r5}));
  EXPECT_TRUE(beaded.contains({bead5.x * 95.1f / r5, bead5.y * 95.1f / r5}));
  EXPECT_FALSE(beaded.contains({0, 0}));
  // (69, 68) lies about 96.9 from the centre, just inside the inner edge, while (70, 70) further
  // down lies about 99.0 away, within the band.
  EXPECT_FALSE(beaded.contains({69, 68})) << "the ring is thin: 98 to 100";
  EXPECT_TRUE(beaded.contains({70, 70}));

  for (const auto& make : {large_star_outline, medium_star_outline, small_star_outline}) {
    const ShapeOutline star = make();
    EXPECT_TRUE(star.contains({0, 0}));
    // Eight corners make four points with a waist corner between each pair of neighbours.
    EXPECT_EQ(star.polygon.size(), 8u);
  }
  const ShapeOutline large = large_star_outline();
  // y grows downwards in shape coordinates, so (274, -274) is the upper right point. It is also
  // the right and top edge of the bounds checked below, which are given as left, top, right,
  // bottom.
  EXPECT_NEAR(large.distance({274, -274}), 0.0f, 1e-4f) << "its longest point";
  EXPECT_TRUE(large.contains({265, -264}));
  EXPECT_FALSE(large.contains({276, -276}));
  EXPECT_FALSE(large.contains({-186, -196})) << "its upper-left point reaches only (-183, -193)";
  EXPECT_FALSE(large.contains({150, 0})) << "between two points, beyond the waist";
  EXPECT_EQ(large.bounds(), (RectF{-267, -274, 274, 265}));
  const ShapeOutline small = small_star_outline();
  EXPECT_EQ(small.bounds(), (RectF{-78, -83, 81, 77})) << "a third of the medium star";

  // Turned by π/2 clockwise on screen, scaled by 2 and moved: the point (98, 0) lands below the centre.
  const auto m = shape_transform({960, 540}, 2.0f, static_cast<float>(kPi / 2));
  const Point2F p = m.transform_point({98, 0});
  EXPECT_NEAR(p.x, 960.0f, 1e-3f);
  EXPECT_NEAR(p.y, 540.0f + 196.0f, 1e-3f);
}

TEST(SongStartShapes, ThePassFillsWhatIsShownWithGradientsThatSpanTheShape) {
  Frames f;
  Kind k;
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  // At the start the rings are out, the stars not yet (scale 0, opacity 0).
  auto fills = shape_fills(k.set());
  // What is invisible is left out of the fills altogether, so the indices below shift with the
  // moment: the ring is fill 0 here and fill 3 once the three stars stand before it.
  ASSERT_EQ(fills.size(), 2u);
  // The outlines are compared by address: a fill points into the set instead of holding a copy, so
  // it must not be used after the set has been replaced.
  EXPECT_EQ(fills[0].outline, &k.set().ring.outline);
  EXPECT_EQ(fills[1].outline, &k.set().beaded_ring.outline);
  EXPECT_FLOAT_EQ(fills[0].transform.m11, 5.5f);
  EXPECT_FLOAT_EQ(fills[0].transform.dx, 960.0f);
  EXPECT_FLOAT_EQ(fills[0].transform.dy, 540.0f);
  // At frame 6 the rings have collapsed and the stars not yet grown: nothing to fill.
  f.at(6 * 0.0167);
  EXPECT_TRUE(shape_fills(k.set()).empty());

  // At frame 9 all five, in their order; the gradient stars span their scaled bounds.
  f.at(9 * 0.0167);
  fills = shape_fills(k.set());
  ASSERT_EQ(fills.size(), 5u);
  const auto& s = k.set();
  EXPECT_EQ(fills[0].outline, &s.large_star.outline);
  EXPECT_EQ(fills[2].outline, &s.small_star.outline);
  EXPECT_FALSE(fills[0].gradient.has_value());
  EXPECT_EQ(fills[0].color, (vxk::graphics::ColorF{40.0f / 255.0f, 4.0f / 255.0f, 122.0f / 255.0f, 1.0f}));
  // The stars grow from frame 6 to frame 18, so frame 9 is 3/12 of the way: 17 × 3 / 12 = 4.25.
  const float small_scale = 17.0f * 3.0f / 12.0f;
  ASSERT_TRUE(fills[2].gradient.has_value());
  // The small star's bounds are 159 wide and 160 high, so the radii are 4.25 × 79.5 = 337.875 and
  // 4.25 × 80 = 340. The bounds are not symmetric about the origin, yet the gradient's centre
  // stays at the screen's centre, where the star's own origin is placed.
  EXPECT_NEAR(fills[2].gradient->radius_x, small_scale * 159.0f / 2.0f, 1e-3f);
  EXPECT_NEAR(fills[2].gradient->radius_y, small_scale * 160.0f / 2.0f, 1e-3f);
  EXPECT_EQ(fills[2].gradient->centre, (Point2F{960.0f, 540.0f}));
  EXPECT_EQ(fills[1].gradient->inner, (vxk::graphics::ColorF{252.0f / 255.0f, 194.0f / 255.0f, 59.0f / 255.0f, 1.0f}));
  EXPECT_EQ(fills[1].gradient->outer, (vxk::graphics::ColorF{1.0f, 118.0f / 255.0f, 0.0f, 1.0f}));
  // The beaded ring turns clockwise: π/4 in six frames, then on towards π/2.
  const double angle = kPi / 4 + (kPi / 4) * 3.0 / 6.0;
  const auto turned = fills[4].transform.transform_point({98, 0});
  const double scale = 6.0 * 3.0 / 12.0;
  EXPECT_NEAR(turned.x, 960.0 + scale * 98.0 * std::cos(angle), 1e-2);
  EXPECT_NEAR(turned.y, 540.0 + scale * 98.0 * std::sin(angle), 1e-2);
  EXPECT_FLOAT_EQ(fills[3].opacity, 1.0f);
}

// ---- the quads ----

TEST(SongStartBatches, TheClosedScreenAndTheStripesInTheirPlaces) {
  Frames f;
  Kind k;
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  {
    // At the start the bars lie just outside the screen, above and below.
    const auto first = SongStartEyeCatch::first_batch(k.set(), kScreen);
    ASSERT_EQ(first.size(), 17u);
    // With a bar length of 0 the 293 px high bar is centred at -146.5, so its lower edge touches
    // the top of the screen. The bottom bar mirrors this at 1226.5.
    EXPECT_FLOAT_EQ(placed(first[0]).y, -293.0f / 2.0f);
    EXPECT_FLOAT_EQ(placed(first[1]).y, 1080.0f + 293.0f / 2.0f);
  }
  ASSERT_EQ(k.at(f, 0.5), P::Closed);
  const auto first = SongStartEyeCatch::first_batch(k.set(), kScreen);
  // The order in the batch is fixed and the indices below rely on it: 0 and 1 are the bars, then
  // come three quads for each corner, 14 is the belt, 15 and 16 are the stripes.
  ASSERT_EQ(first.size(), 17u);
  struct Expected {
    int index;
    const char* what;
    float x, y;
    bool turned;
  };
  // Centres of the boxes: bars at x 907, the bottom panels turned in place, the top ones as they are.
  for (const Expected& e :
       {Expected{0, "top bar", 907 + 57.0f, 146.5f, false}, Expected{1, "bottom bar", 907 + 57.0f, 1080 - 146.5f, true},
        Expected{2, "bottom-left white", 455.5f, 1080 - 330.5f, true},
        Expected{3, "bottom-left blue", 421.5f, 722 + 179.0f, true},
        Expected{4, "bottom-left line", 317 + 48.5f, 923 + 48.5f, true},
        Expected{5, "bottom-right white", 1009 + 455.5f, 1080 - 330.5f, true},
        Expected{6, "bottom-right blue", 1077 + 421.5f, 722 + 179.0f, true},
        Expected{8, "top-left white", 455.5f, 330.5f, false}, Expected{9, "top-left blue", 421.5f, 179.0f, false},
        Expected{10, "top-left line", 317 + 48.5f, 60 + 48.5f, false},
        Expected{11, "top-right white", 1009 + 455.5f, 330.5f, false},
        Expected{12, "top-right blue", 1077 + 421.5f, 179.0f, false}, Expected{14, "belt", 960.0f, 540.0f, false}}) {
    SCOPED_TRACE(e.what);
    // The expected centres are the box's corner plus half its size: the bottom-right white panel
    // is 911 by 661, so x is 1009 + 455.5 = 1464.5 and y is 1080 - 330.5 = 749.5.
    const Placed p = placed(first[static_cast<std::size_t>(e.index)]);
    EXPECT_FLOAT_EQ(p.x, e.x);
    EXPECT_FLOAT_EQ(p.y, e.y);
    // A half turn negates both diagonal entries. A quad that was merely mirrored would have only
    // one of them negative.
    EXPECT_FLOAT_EQ(p.a, e.turned ? -1.0f : 1.0f);
    EXPECT_FLOAT_EQ(p.d, e.turned ? -1.0f : 1.0f);
    EXPECT_FLOAT_EQ(p.opacity, 1.0f);
    if (e.turned) {
      EXPECT_FLOAT_EQ(p.b, std::sin(std::numbers::pi_v<float>)) << "the float sine of π, not 0";
    }
  }
  // Unlike the shape fills, a hidden quad stays in its batch with opacity 0, so the count of 17
  // and the indices do not depend on what is visible.
  EXPECT_EQ(*first[15].opacity, 0.0f) << "the stripes are hidden while closing";
  EXPECT_EQ(*first[2].source, (RectF{1009, 682, 1920, 1343})) << "the turned bottom-left panel is the right-top one";
  EXPECT_EQ(*first[5].source, (RectF{0, 324, 911, 985}));

  const auto second = SongStartEyeCatch::second_batch(k.set(), kScreen);
  // Quad 0 is the yellow star, followed by G, O and E.
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(*second[0].opacity, 0.0f) << "the yellow star";
  EXPECT_FLOAT_EQ(placed(second[1]).x, 737.5f);
  EXPECT_FLOAT_EQ(placed(second[1]).y, 533.5f);
  EXPECT_FLOAT_EQ(placed(second[3]).x, 1508.5f);
  EXPECT_FLOAT_EQ(placed(second[3]).a, 1.0f);

  // Opening, frame 7: the stripes are 960 px wide, flush right at y 218 and flush left at y 679; the yellow
  // star turns counter-clockwise on screen.
  f.at(1.0);
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  f.at(1.0 + 7 * 0.0167);
  const auto opening = SongStartEyeCatch::first_batch(k.set(), kScreen);
  const Placed right = placed(opening[15]);
  const Placed left = placed(opening[16]);
  // The stripe is 960 px wide at frame 7; flush right, its centre lies at 1920 - 480 = 1440. The
  // factor 960 / 64 = 15 stretches a sprite 64 px wide to that width.
  EXPECT_NEAR(right.x, 1920 - 480.0f, 1e-3f);
  EXPECT_NEAR(right.y, 218 + 89.0f, 1e-3f);
  EXPECT_NEAR(right.a, 960.0f / 64.0f, 1e-4f);
  EXPECT_NEAR(left.x, 480.0f, 1e-3f);
  EXPECT_NEAR(left.y, 679 + 89.0f, 1e-3f);
  const Placed star = placed(SongStartEyeCatch::second_batch(k.set(), kScreen)[0]);
  // The star takes 19 frames for its whole turn and growth, and 7 of them have passed: the angle
  // is π/8 - 0.475π × 7 / 19 = -0.05π and the scale is 21 / 19, about 1.105.
  const double angle = kPi / 8 + (-0.35 * kPi - kPi / 8) * 7.0 / 19.0;
  const double scale = 3.0 * 7.0 / 19.0;
  EXPECT_NEAR(star.a, scale * std::cos(angle), 1e-4);
  EXPECT_NEAR(star.b, scale * std::sin(angle), 1e-4);
  EXPECT_NEAR(star.c, -scale * std::sin(angle), 1e-4);
  EXPECT_FLOAT_EQ(star.x, 960.0f);
}

// ---- life cycle and failures ----

TEST(SongStartLifeCycle, StartsReplaceTheRunAndThePhaseWaitsForTheLatest) {
  Frames f;
  SongStartEyeCatch fresh;
  EXPECT_EQ(fresh.hide_status(), 5);
  EXPECT_EQ(fresh.phase(), P::Idle);
  EXPECT_FALSE(fresh.set().has_value());
  // The hide status can also be set from outside; the next start overwrites it, with 6 for an
  // opening and 1 for a closing.
  fresh.set_hide_status(3);
  EXPECT_EQ(fresh.hide_status(), 3);

  // Before activation there is no atlas: an opening starts, builds nothing and ends at the next update.
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  ASSERT_TRUE(fresh.start_open(f.context, target));
  EXPECT_EQ(fresh.phase(), P::Opening);
  EXPECT_EQ(fresh.hide_status(), 6);
  EXPECT_FALSE(fresh.set().has_value());
  // The clock has not moved since the start: with no storyboards to wait for, a single update ends
  // the phase.
  ASSERT_TRUE(fresh.update(f.context, target));
  EXPECT_EQ(fresh.phase(), P::Opened);

  Kind k;
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  // Taken before the restart, because afterwards the set returns the new run's storyboard.
  const StoryboardPtr first = k.set().yellow_star.storyboard;
  EXPECT_EQ(k.at(f, 0.2), P::Opening);
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  EXPECT_NE(k.set().yellow_star.storyboard, first);
  // The second run began at 0.2 and ends at 0.5173. The first would have ended at 0.3173, so at
  // 0.35 a phase that still followed it would already be opened.
  EXPECT_EQ(k.at(f, 0.35), P::Opening) << "the first run is over, the second is not";
  EXPECT_EQ(k.at(f, 0.2 + 0.3173 + 1e-6), P::Opened);
  // Updates in the opened, closed or idle phase change nothing.
  EXPECT_EQ(k.at(f, 0.6), P::Opened);

  // A closing after the opening replaces the set; the phase is closing until every read storyboard is ready.
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  EXPECT_EQ(v(k.set().belt.scale), 1.2078125);
  EXPECT_EQ(k.at(f, 0.6 + 0.3), P::Closing);
  // This closing began at clock time 0.6, where the previous step had left the clock, so it ends
  // at 1.0342.
  EXPECT_EQ(k.at(f, 0.6 + 0.4342 + 1e-6), P::Closed);
  EXPECT_EQ(k.at(f, 2.0), P::Closed);

  // Deactivating lets go of the set, the picture and the map together and returns to idle, from
  // where updates start nothing.
  ASSERT_TRUE(k.kind.deactivate(f.context));
  EXPECT_EQ(k.kind.phase(), P::Idle);
  EXPECT_FALSE(k.kind.set().has_value());
  EXPECT_FALSE(k.kind.has_atlas());
  EXPECT_FALSE(k.kind.rectangles().has_value());
  EXPECT_EQ(k.at(f, 2.1), P::Idle);
  // Activated without a graphics system: the map comes back, the picture does not; nothing is built.
  ASSERT_TRUE(k.kind.activate(f.context, k.target));
  ASSERT_TRUE(k.kind.rectangles().has_value());
  EXPECT_EQ(k.kind.rectangles()->size(), 13u);
  EXPECT_EQ(k.kind.hide_status(), 1) << "activation leaves the hide status alone";
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  EXPECT_FALSE(k.kind.set().has_value());
  // With no set built, the closing that began at 2.1 is over at the next update, 0.01 s later,
  // rather than after 0.4342 s.
  EXPECT_EQ(k.at(f, 2.11), P::Closed);
}

TEST(SongStartFailures, EveryStartThatCannotRunReachesItsPhaseAtTheNextUpdate) {
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  {
    // No rectangle map at all: the closing covers nothing and ends at once (it does not stop the program).
    Frames f;
    SongStartEyeCatch kind;
    // The picture is present and only the map is missing; the next block has it the other way
    // round. Either one alone is not enough to build a set, and in both cases the start still
    // reports success.
    kind.load_atlas(vxk::graphics::Texture2D{}, std::nullopt);
    ASSERT_TRUE(kind.start_close(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closing);
    EXPECT_EQ(kind.hide_status(), 1);
    ASSERT_TRUE(kind.update(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closed);
  }
  {
    // No picture: the map is there but nothing is built.
    Frames f;
    SongStartEyeCatch kind;
    kind.load_atlas(std::nullopt, built_in_map());
    ASSERT_TRUE(kind.start_close(f.context, target));
    EXPECT_FALSE(kind.set().has_value());
    ASSERT_TRUE(kind.update(f.context, target));
    EXPECT_EQ(kind.phase(), P::Closed);
  }
  {
    // Storyboards that cannot be scheduled (a speed factor of 0 makes every duration invalid): the start
    // fails, the last run is let go so that nothing stale is drawn, and the phase ends at the next update.
    Frames f;
    Kind k;
    ASSERT_TRUE(k.kind.start_close(f.context, k.target));
    ASSERT_EQ(k.at(f, 0.5), P::Closed);
    // The factor is changed after a finished closing, so there is an old set that the failing
    // start has to drop.
    k.kind.base_mut().animation_speed = 0.0f;
    EXPECT_FALSE(k.kind.start_open(f.context, k.target).has_value());
    // The phase moves to opening even though the start returned an error, so a caller waiting for
    // the opened phase still gets there.
    EXPECT_EQ(k.kind.phase(), P::Opening);
    EXPECT_FALSE(k.kind.set().has_value());
    EXPECT_EQ(k.at(f, 0.51), P::Opened);
    // The next good start runs as usual.
    k.kind.base_mut().animation_speed = 1.0f;
    ASSERT_TRUE(k.kind.start_close(f.context, k.target));
    EXPECT_EQ(k.at(f, 0.52), P::Closing);
  }
}

TEST(SongStartFailures, AMissingSpriteIsLeftOutAndTheRunEndsOnTime) {
  Frames f;
  Kind k(1.0f, map_without({"YellowStar", "G", "Bar_Top"}));
  // The sprites left out do not shorten the run: the closing still ends at 0.4342.
  ASSERT_TRUE(k.kind.start_close(f.context, k.target));
  EXPECT_EQ(k.at(f, 0.4342 - 1e-6), P::Closing);
  EXPECT_EQ(k.at(f, 0.4342 + 1e-6), P::Closed);
  // Leaving out the one name "Bar_Top" removes both bar quads, 17 - 2 = 15, and every later quad
  // moves up by two. Indices are therefore only meaningful when the map is complete.
  EXPECT_EQ(SongStartEyeCatch::first_batch(k.set(), kScreen).size(), 15u) << "no bars";
  const auto second = SongStartEyeCatch::second_batch(k.set(), kScreen);
  ASSERT_EQ(second.size(), 2u) << "O and the exclamation mark";
  // With the yellow star and the G gone, the O has become quad 0 of the second batch.
  EXPECT_FLOAT_EQ(placed(second[0]).x, 1131.5f);
  ASSERT_TRUE(k.kind.start_open(f.context, k.target));
  // The opening began just after 0.4342, so at 1.0 even the star's 0.3173 s would be over. This
  // shows that the run ends without the yellow star, but not at which moment.
  EXPECT_EQ(k.at(f, 1.0), P::Opened);
}

TEST(SongStartLifeCycleDeathTest, ADisposedKindOrAGoneTargetStopsTheProgram) {
  // In this style the child process runs the test binary again instead of merely forking, so each
  // statement below builds all the objects it needs itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SongStartEyeCatch kind;
        kind.dispose();
        EXPECT_TRUE(kind.is_disposed());
        static_cast<void>(kind.phase());
      },
      "バグ: 既に dispose されているぞ！");
  // A target that is gone stops the program, whereas a missing map or picture only leaves the
  // transition empty.
  EXPECT_DEATH(
      {
        Frames f;
        SongStartEyeCatch kind;
        static_cast<void>(kind.start_close(f.context, {}));
      },
      "バグ: 弱参照が既に外れているぞ！");
}

TEST(SongStartAtlas, TheBuiltInMapHoldsEveryNameAndThePictureItsSize) {
  const auto bytes = zorvan_resources::asset_bytes(SongStartEyeCatch::kMapName);
  ASSERT_FALSE(bytes.empty());
  const std::string text(bytes.begin(), bytes.end());
  // Searching backwards from position 0 can match only at the very beginning, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n", 0), 0u);
  const RectangleMap map = built_in_map();
  EXPECT_EQ(map.size(), 13u);
  for (const std::string_view name : kSpriteNames) EXPECT_TRUE(map.contains(name)) << name;
  EXPECT_EQ(map.get("OrangeBelt"), (RectF{0, 0, 2048, 324}));
  // The file gives width and height, while RectF holds right and bottom: 1020 + 439 = 1459 and
  // 1343 + 414 = 1757.
  EXPECT_EQ(map.get("E"), (RectF{1020, 1343, 1459, 1757}));
  // The lowest sprite ends at 3006, which is exactly the picture's height checked below.
  EXPECT_EQ(map.get("YellowStar"), (RectF{0, 1781, 2048, 3006}));
  const auto png = zorvan_resources::asset_bytes(SongStartEyeCatch::kAtlasName);
  // The checks below read as far as byte 25, so a shorter file must end the test here.
  ASSERT_GT(png.size(), 26u);
  const auto be32 = [&](std::size_t at) {
    // Each byte is widened to 32 bits unsigned before the shift; a byte of 128 or more shifted by
    // 24 as an int would run into the sign bit.
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
           png[at + 3];
  };
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
  // A PNG begins with 8 signature bytes, then the header chunk's length and type at 4 bytes each,
  // so the width lies at 16, the height at 20, the bit depth at 24 and the colour type at 25.
  EXPECT_EQ(be32(16), 2048u);
  EXPECT_EQ(be32(20), 3006u);
  EXPECT_EQ(png[24], 8) << "8 bits per channel";
  EXPECT_EQ(png[25], 6) << "RGBA";
}

}  // namespace
