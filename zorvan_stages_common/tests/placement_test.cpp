// Where the single-picture widgets put their picture on the target: player name, guide map, stage movie,
// title and artist names, play time, and the spinner's turn with its steps on a clock the test moves.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drums_gui_map.hpp"
#include "loading_spinner_entity.hpp"
#include "play_time_entity.hpp"
#include "player_name_entity.hpp"
#include "score_and_artist_names_entity.hpp"
#include "stage_movie_entity.hpp"
#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

/// The drawn rectangle (left, top, right, bottom in target pixels) of a `w` × `h` quad under `m`.
RectF drawn(const Matrix4x4& m, float w, float h, SizeF target = {1920, 1080}) {
  // The quad is centred on its origin with y up, so its top left corner is (-w / 2, h / 2). Adding
  // half the target's width and subtracting y from half its height leads back to pixels counted
  // from the top left.
  const auto a = m.transform_point({-w / 2, h / 2, 0});
  const auto b = m.transform_point({w / 2, -h / 2, 0});
  return {a.x + target.width / 2, target.height / 2 - a.y, b.x + target.width / 2, target.height / 2 - b.y};
}

TEST(PlayerNamePlacement, FitsIntoItsArea) {
  const RectF area{14, 37, 383, 73};
  struct Case {
    SizeF text;
    RectF expected;
  };
  // Each axis is squeezed on its own and only when the text is too large: 738 pixels in an area
  // 369 wide give 0.5 across and leave the height alone, and 72 pixels in a height of 36 do the
  // reverse. A smaller text keeps its size at the area's top left corner.
  for (const auto& c :
       {Case{{200, 30}, {14, 37, 214, 67}}, Case{{738, 30}, {14, 37, 383, 67}}, Case{{100, 72}, {14, 37, 114, 73}}}) {
    EXPECT_EQ(drawn(PlayerNameEntity::fit(area, {1, 1}, c.text, {1920, 1080}), c.text.width, c.text.height),
              c.expected);
  }
  const auto half = PlayerNameEntity::fit(area, {1, 1}, {738, 30}, {1920, 1080});
  EXPECT_FLOAT_EQ(half.at(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(half.at(1, 1), 1.0f);
  // The initial empty area draws nothing visible.
  const auto none = PlayerNameEntity::fit({}, {1, 1}, {200, 30}, {1920, 1080});
  EXPECT_EQ(none.at(0, 0), 0.0f);
  EXPECT_EQ(none.at(1, 1), 0.0f);
}

TEST(GuideMapPlacement, LowerRightCornerAtFourFifths) {
  const auto m = DrumsGuiMapEntity::transform(1720, 980, 0.8f, {1920, 1080});
  EXPECT_FLOAT_EQ(m.at(3, 0), 760.0f);
  EXPECT_FLOAT_EQ(m.at(3, 1), -440.0f);
  const RectF r = drawn(m, 600, 253);
  EXPECT_FLOAT_EQ(r.right - r.left, 480.0f);
  EXPECT_NEAR(r.bottom - r.top, 202.4f, 1e-3);
}

TEST(StageMoviePlacement, StretchedOverTheWholeTarget) {
  struct Case {
    SizeF target;
    float sx, sy;
  };
  for (const auto& c : {Case{{1920, 1080}, 1, 1}, Case{{1280, 720}, 1280.0f / 1920, 720.0f / 1080},
                        Case{{1920, 1200}, 1, 1200.0f / 1080}}) {
    // The two axes are stretched separately, so the movie fills a target of another shape and
    // leaves no bars: 1920 × 1200 keeps the width and stretches the height by 1200 / 1080.
    const auto m = StageMovieEntity::stretch({1920, 1080}, c.target);
    EXPECT_FLOAT_EQ(m.at(0, 0), c.sx);
    EXPECT_FLOAT_EQ(m.at(1, 1), c.sy);
    EXPECT_EQ(m.at(3, 0), 0.0f);
    EXPECT_EQ(m.at(3, 1), 0.0f);
  }
}

TEST(NamesPlacement, TitleKeepsTwentyPixelsFreeArtistUsesTheWholeWidth) {
  const RectF rect{782, 409, 1920, 1080};
  struct Case {
    float reserve, text_width, k;
  };
  // The rectangle is 1920 - 782 = 1138 wide. With 20 pixels reserved 1118 remain, so a text of
  // 1118 just fits and one of 2236 is halved; without a reserve the squeeze begins at 1139.
  for (const auto& c : {Case{20, 500, 1.0f}, Case{20, 1118, 1.0f}, Case{20, 2236, 0.5f}, Case{0, 1138, 1.0f},
                        Case{0, 1139, 1138.0f / 1139.0f}}) {
    const auto m = ScoreAndArtistNamesEntity::place(rect, c.reserve, {c.text_width, 80}, {1920, 1080});
    EXPECT_FLOAT_EQ(m.at(0, 0), c.k) << c.text_width;
    EXPECT_EQ(m.at(1, 1), 1.0f) << "never squeezed vertically";
    const RectF r = drawn(m, c.text_width, 80);
    // The left edge must stay at 782 whatever the squeeze, so the centre has to move with the
    // drawn width: 2236 × 0.5 = 1118 puts it 559 pixels to the right of the edge.
    EXPECT_NEAR(r.left, 782.0f, 1e-3);
    EXPECT_NEAR(r.top, 409.0f, 1e-3);
  }
}

TEST(PlayTime, TextsFromSeconds) {
  struct Case {
    std::uint64_t seconds;
    const char* text;
  };
  // The hours appear from 3600 seconds on and may grow past two digits. 36907 is 10 × 3600 + 15 ×
  // 60 + 7, hence 10:15:07.
  for (const auto& c : {Case{0, "00:00"}, Case{59, "00:59"}, Case{61, "01:01"}, Case{3599, "59:59"},
                        Case{3600, "01:00:00"}, Case{3725, "01:02:05"}, Case{7199, "01:59:59"}, Case{7200, "02:00:00"},
                        Case{36907, "10:15:07"}, Case{360000, "100:00:00"}}) {
    EXPECT_EQ(PlayTimeEntity::format(c.seconds), c.text) << c.seconds;
  }
}

TEST(PlayTime, AnchoredLeftRightOrCentredWithTheTopAtTheAnchor) {
  const SizeF text{85, 32};  // five glyphs of 17 × 32
  struct Case {
    PlayTimeAlignment alignment;
    float scale;
    RectF expected;
  };
  // The anchor is the text's left edge, right edge or middle: centred, 85 / 2 = 42.5 pixels lie on
  // each side of 512. Doubling the scale grows the text to 170 × 64 away from the anchor, so left
  // and top stay where they were.
  for (const auto& c :
       {Case{PlayTimeAlignment::Left, 1, {512, 491, 597, 523}}, Case{PlayTimeAlignment::Right, 1, {427, 491, 512, 523}},
        Case{PlayTimeAlignment::Center, 1, {469.5f, 491, 554.5f, 523}},
        Case{PlayTimeAlignment::Left, 2, {512, 491, 682, 555}}}) {
    const auto m = PlayTimeEntity::place(text, c.scale, 512, 491, c.alignment, {1920, 1080});
    EXPECT_EQ(drawn(m, text.width, text.height), c.expected);
  }
  // Without its digit sheet the play time measures nothing.
  const PlayTimeEntity entity;
  EXPECT_EQ(entity.text_size(), (SizeF{0, 0}));
}

TEST(LoadingSpinner, NineStepsOf40DegreesEvery100Milliseconds) {
  zorvan_core::app_context::AppContext context;
  const test::FakeClock clock;
  LoadingSpinnerEntity spinner(clock.source());
  EXPECT_EQ(spinner.step(), 0) << "stopped before activation";
  ASSERT_TRUE(spinner.activate(context, test::sized_target()).has_value());
  struct Step {
    double after_ms;
    std::int32_t v;
  };
  // Each reading advances by the whole intervals since the previous one, wrapping past 8.
  for (const auto& s : {Step{0, 0}, Step{99, 0}, Step{1, 1}, Step{350, 4}, Step{450, 0}, Step{1250, 3}, Step{100, 4}}) {
    // The remainder of an interval carries over to the next reading. The 350 ms make three steps
    // and leave 50 ms; with the following 450 ms that is five steps, 4 + 5 = 9, which wraps to 0.
    // If the remainder were dropped, the result would be 8.
    clock.advance_ms(s.after_ms);
    EXPECT_EQ(spinner.step(), s.v) << s.after_ms;
  }
  const auto m = LoadingSpinnerEntity::rotation_for_step(4);
  // Step 4 is a turn of 160 degrees. The angle is negative because y points up here, where a
  // positive angle would turn the picture anticlockwise.
  const float theta = -4.0f * 40.0f * std::numbers::pi_v<float> / 180.0f;
  EXPECT_NEAR(m.at(0, 0), std::cos(theta), 1e-6);
  EXPECT_NEAR(m.at(0, 1), std::sin(theta), 1e-6);
  EXPECT_NEAR(m.at(1, 0), -std::sin(theta), 1e-6);
  EXPECT_EQ(m.at(3, 0), 0.0f);
  // Clockwise on screen: the top of the picture moves to the right.
  EXPECT_GT(LoadingSpinnerEntity::rotation_for_step(1).transform_point({0, 100, 0}).x, 0.0f);
}

}  // namespace
