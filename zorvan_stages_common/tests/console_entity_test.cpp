// The console's layout: glyph centres, advances, alignment, line distance and characters without a glyph.
#include "console_entity.hpp"

#include <gtest/gtest.h>

#include <zorvan_resources/src/assets.hpp>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

const RectangleMap& font() {
  static const RectangleMap map = *RectangleMap::from_bytes(zorvan_resources::asset_bytes(ConsoleEntity::kFontMap));
  return map;
}

/// The centres of the glyph quads on screen (quad space) for the anchor (x, y).
std::vector<std::pair<float, float>> centres(const std::vector<std::string>& lines, ConsoleAlignment alignment,
                                             float scale, float x, float y) {
  const auto l = ConsoleEntity::layout(lines, font(), 20, 32, -6, alignment, scale);
  const Matrix4x4 world = ConsoleEntity::world(x, y, 0, l.y0);
  std::vector<std::pair<float, float>> out;
  for (const auto& g : l.glyphs) {
    const auto p = (*g.world * world).transform_point({0, 0, 0});
    out.emplace_back(p.x, p.y);
  }
  return out;
}

TEST(ConsoleLayout, AlignmentsAroundTheAnchor) {
  struct Case {
    ConsoleAlignment alignment;
    float first_x;  // centre of the first glyph of the three-letter line
  };
  for (const auto& c : {Case{ConsoleAlignment::Left, -890}, Case{ConsoleAlignment::Right, -932},
                        Case{ConsoleAlignment::Center, -911}, Case{static_cast<ConsoleAlignment>(7), -890}}) {
    const auto g = centres({"abc", "de"}, c.alignment, 1.0f, -900, 500);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_FLOAT_EQ(g[0].first, c.first_x);
    EXPECT_FLOAT_EQ(g[1].first - g[0].first, 14.0f);
    EXPECT_FLOAT_EQ(g[0].second, 484.0f) << "the block's top is at the anchor";
    EXPECT_FLOAT_EQ(g[3].second, 452.0f) << "the second line is 32 pixels lower";
  }
  // Right: the three-letter line's last glyph spans from 14 left to 6 right of the anchor.
  const auto right = centres({"abc"}, ConsoleAlignment::Right, 1.0f, 0, 0);
  EXPECT_FLOAT_EQ(right[2].first - 10.0f, -14.0f);
  EXPECT_FLOAT_EQ(right[2].first + 10.0f, 6.0f);
}

TEST(ConsoleLayout, MissingGlyphsScaleAndEmptyText) {
  // A kana or a backslash leaves a 14-pixel gap and draws nothing.
  for (const std::string gap : {"aあb", "a\\b"}) {
    const auto g = centres({gap}, ConsoleAlignment::Left, 1.0f, 0, 0);
    ASSERT_EQ(g.size(), 2u) << gap;
    EXPECT_FLOAT_EQ(g[1].first - g[0].first, 28.0f) << gap;
  }
  // Scale 2: advances and line distance double, the centre offset stays half the unscaled glyph.
  const auto l = ConsoleEntity::layout({"ab", "c"}, font(), 20, 32, -6, ConsoleAlignment::Left, 2.0f);
  ASSERT_EQ(l.glyphs.size(), 3u);
  EXPECT_FLOAT_EQ(l.y0, 64.0f);
  EXPECT_FLOAT_EQ(l.glyphs[0].world->at(3, 0), 10.0f);
  EXPECT_FLOAT_EQ(l.glyphs[1].world->at(3, 0), 38.0f);
  EXPECT_FLOAT_EQ(l.glyphs[0].world->at(3, 1), 64.0f - 16.0f);
  EXPECT_FLOAT_EQ(l.glyphs[2].world->at(3, 1), 64.0f - 64.0f - 16.0f);
  EXPECT_FLOAT_EQ(l.glyphs[0].world->at(0, 0), 2.0f);
  EXPECT_EQ(l.glyphs[0].source, font().get("a"));
  EXPECT_FALSE(l.glyphs[0].opacity.has_value());

  EXPECT_TRUE(ConsoleEntity::layout({}, font(), 20, 32, -6, ConsoleAlignment::Left, 1.0f).glyphs.empty());
  EXPECT_TRUE(ConsoleEntity::layout({""}, font(), 20, 32, -6, ConsoleAlignment::Left, 1.0f).glyphs.empty());
}

TEST(ConsoleLife, ActivateClearsTextAndResetsAnchorAndScale) {
  zorvan_core::app_context::AppContext context;
  ConsoleEntity console;
  console.lines->write()->push_back("written before");
  console.x = 5;
  console.scale = 3;
  console.alignment = ConsoleAlignment::Right;
  ASSERT_TRUE(console.activate(context, test::sized_target()).has_value());
  EXPECT_TRUE(console.lines->read()->empty());
  EXPECT_EQ(console.x, 0.0f);
  EXPECT_EQ(console.scale, 1.0f);
  EXPECT_EQ(console.alignment, ConsoleAlignment::Right) << "alignment keeps its value";
  // Without a graphics system the font does not load: the console draws nothing and succeeds.
  console.lines->write()->push_back("text");
  EXPECT_TRUE(console.draw(context, test::sized_target(), std::nullopt).has_value());
}

}  // namespace
