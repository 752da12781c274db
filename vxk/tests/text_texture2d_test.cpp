// Text textures, CPU side: font aliases, layout sizes (line spacing, outline margin, limits, wrapping), the
// rasterised pixels of the effects and the glyph masks they are drawn from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

#include "graphics/font_alias.hpp"
#include "graphics/glyph_mask_cache.hpp"
#include "graphics/text_texture2d.hpp"

namespace vxk::graphics {
namespace {

constexpr SizeF kDesign{1920, 1080};
constexpr float kLineSpacing20 = 96.0f * 20.0f / 72.0f;

TEST(FontAlias, MapsTheFamiliesTheProgramNames) {
  struct Case {
    const char* family;
    const char* expected;
  };
  const Case cases[] = {
      {"Meiryo", "Noto Sans CJK JP"},
      {"Segoe UI emoji", "Noto Sans CJK JP"},
      {"HGMaruGothicMPRO", "URW Gothic,MotoyaLMaru,Noto Sans CJK JP"},
      {"MS Gothic", "IPAexGothic,Noto Sans CJK JP"},
      {"BIZ UDPGothic", "IPAexGothic,Noto Sans CJK JP"},
      {"century gothic", "URW Gothic,Noto Sans CJK JP"},
      {"DejaVu Sans", "DejaVu Sans"},
  };
  for (const auto& c : cases) EXPECT_EQ(font_family_for(c.family), c.expected) << c.family;
}

// Which installed face each text style of the program really gets: a family that fontconfig knows by another
// name, or whose files the text engine cannot load, falls back silently to some other face.
TEST(FontAlias, EachTextStyleResolvesToItsFace) {
  struct Case {
    const char* family;
    std::uint32_t weight;
    const char* text;
    std::vector<std::string> faces;
  };
  const Case cases[] = {
      {"Century Gothic", 400, "EXTREME", {"URW Gothic"}},
      {"Century Gothic", 700, "BASIC", {"URW Gothic"}},
      {"Century Gothic", 400, "上級", {"Noto Sans CJK JP"}},
      {"Meiryo", 400, "Player あ", {"Noto Sans CJK JP"}},
      {"HGMaruGothicMPRO", 400, "Open Road", {"URW Gothic"}},
      {"HGMaruGothicMPRO", 700, "日曜日のシャッフル", {"MotoyaLMaru"}},
      {"HGMaruGothicMPRO", 400, "Sunday 日曜", {"URW Gothic", "MotoyaLMaru"}},
      {"Segoe UI emoji", 400, "★★★", {"Noto Sans CJK JP"}},
      {"MS Gothic", 400, "★評価なし", {"IPAexGothic"}},
  };
  for (const auto& c : cases) {
    TextFormatDesc desc;
    desc.font_family = c.family;
    desc.font_weight = c.weight;
    auto format = TextTexture2D::create_text_format(desc, 96.0f);
    ASSERT_TRUE(format.has_value());
    auto laid = TextTexture2D::create_text_layout(*format, c.text, kDesign, 0, std::nullopt);
    ASSERT_TRUE(laid.has_value());
    EXPECT_EQ(faces_of(*laid->layout), c.faces) << c.family << " " << c.weight << " " << c.text;
  }
}

struct Laid {
  TextTexture2D::LaidOutText text;
  SizeF size() const { return text.size; }
};

Laid lay_out(std::string_view text, std::uint8_t effect = 0, std::optional<SizeF> limit = {},
             TextFormatDesc desc = {}) {
  auto format = TextTexture2D::create_text_format(desc, 96.0f);
  EXPECT_TRUE(format.has_value());
  auto laid = TextTexture2D::create_text_layout(*format, text, kDesign, effect, limit);
  EXPECT_TRUE(laid.has_value());
  return Laid{std::move(*laid)};
}

TextImage raster(const Laid& laid, TextDrawParams params) {
  auto image = TextTexture2D::rasterize(*laid.text.layout, laid.size(), params);
  EXPECT_TRUE(image.has_value());
  return std::move(*image);
}

struct Pixel {
  std::uint8_t b, g, r, a;
};

Pixel at(const TextImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = &image.pixels[static_cast<std::size_t>(y) * image.stride + x * 4];
  return {p[0], p[1], p[2], p[3]};
}

struct Box {
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  bool empty() const { return left == UINT32_MAX; }
};

// The bounding box of the pixels that pass `keep`.
template <class F>
Box bounds(const TextImage& image, F keep) {
  Box box;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (!keep(at(image, x, y))) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

TEST(TextLayout, OneLineIsTheUniformLineSpacingHigh) {
  const auto laid = lay_out("こんにちは、世界");
  EXPECT_FLOAT_EQ(laid.size().height, kLineSpacing20);
  // Eight full-width characters of a 20-pixel font.
  EXPECT_NEAR(laid.size().width, 160.0f, 1.0f);
  const auto image = raster(laid, TextDrawParams::from_effect(0, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  EXPECT_EQ(image.width, static_cast<std::uint32_t>(laid.size().width));
  EXPECT_EQ(image.height, 26u);
  EXPECT_FALSE(bounds(image, [](Pixel p) { return p.a > 0; }).empty());
}

TEST(TextLayout, TrailingSpacesCountAndEmptyTextHasNoWidth) {
  EXPECT_GT(lay_out("ab   ").size().width, lay_out("ab").size().width + 10.0f);
  const auto empty = lay_out("");
  EXPECT_EQ(empty.size().width, 0.0f);
  EXPECT_FLOAT_EQ(empty.size().height, kLineSpacing20);
  const auto image = raster(empty, {});
  EXPECT_EQ(image.width, 0u);
  EXPECT_TRUE(image.pixels.empty());
}

TEST(TextLayout, OutlineAddsAMarginOfEightOnEverySide) {
  const auto plain = lay_out("縁取り Outline");
  const auto outlined = lay_out("縁取り Outline", 1);
  EXPECT_FLOAT_EQ(outlined.size().width, plain.size().width + 16.0f);
  EXPECT_FLOAT_EQ(outlined.size().height, plain.size().height + 16.0f);

  // With an invisible outline the glyphs are the plain ones moved to (8, 8).
  const auto a = raster(plain, TextDrawParams::from_effect(0, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  const auto b = raster(outlined, TextDrawParams::from_effect(1, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      ASSERT_EQ(at(a, x, y).a, at(b, x + 8, y + 8).a) << x << "," << y;
    }
  }

  // A visible outline of width 6 reaches about 3 pixels beyond the glyphs.
  const auto c = raster(outlined, TextDrawParams::from_effect(1, {1, 1, 1, 1}, {1, 0, 0, 1}, 6.0f));
  const Box glyphs = bounds(b, [](Pixel p) { return p.a > 128; });
  const Box red = bounds(c, [](Pixel p) { return p.a > 128 && p.r > 200 && p.g < 60; });
  ASSERT_FALSE(red.empty());
  EXPECT_LE(red.left + 2, glyphs.left);
  EXPECT_GE(red.right, glyphs.right + 2);
}

TEST(TextLayout, DropShadowLiesThreePixelsRightAndDown) {
  const auto laid = lay_out("■　");  // the full-width space leaves room for the shadow
  const auto plain = raster(laid, TextDrawParams::from_effect(0, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  const auto shadowed = raster(laid, TextDrawParams::from_effect(2, {1, 1, 1, 1}, {0, 0, 1, 1}, 6.0f));
  const Box square = bounds(plain, [](Pixel p) { return p.a == 255; });
  const Box blue = bounds(shadowed, [](Pixel p) { return p.a == 255 && p.b == 255 && p.r == 0; });
  ASSERT_FALSE(square.empty());
  ASSERT_FALSE(blue.empty());
  EXPECT_EQ(blue.right, square.right + 3);
  EXPECT_EQ(blue.bottom, square.bottom + 3);
  // The text itself is drawn over its shadow.
  const auto centre = at(shadowed, (square.left + square.right) / 2, (square.top + square.bottom) / 2);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.b, 255);
}

TEST(TextLayout, VisibleEffectColourPutsABoxBehindThePlainText) {
  const auto laid = lay_out("a");
  const auto plain = raster(laid, TextDrawParams::from_effect(0, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  const auto boxed = raster(laid, TextDrawParams::from_effect(0, {1, 1, 1, 1}, {0, 1, 0, 1}, 6.0f));
  // Without a box the top-left corner (above the small letter) is empty; with one it is green.
  EXPECT_EQ(at(plain, 0, 3).a, 0);
  const auto corner = at(boxed, 0, 3);
  EXPECT_EQ(corner.a, 255);
  EXPECT_EQ(corner.g, 255);
  EXPECT_EQ(corner.r, 0);
}

TEST(TextLayout, LimitCapsTheSizeAndWrappingAddsWholeLines) {
  const std::string text = "The quick brown fox jumps over the lazy dog again and again";
  const auto wide = lay_out(text);
  const auto capped = lay_out(text, 0, SizeF{120, 10});
  EXPECT_LE(capped.size().width, 120.0f);  // wrapped to lines no wider than the limit
  EXPECT_FLOAT_EQ(capped.size().height, 10.0f);

  const auto wrapped = lay_out(text, 0, SizeF{200, 1000});
  EXPECT_LE(wrapped.size().width, 200.0f);
  const float lines = wrapped.size().height / kLineSpacing20;
  EXPECT_GE(lines, 2.5f);
  EXPECT_FLOAT_EQ(lines, std::round(lines));

  TextFormatDesc no_wrap;
  no_wrap.word_wrapping = 1;
  const auto single = lay_out(text, 0, SizeF{200, 1000}, no_wrap);
  EXPECT_FLOAT_EQ(single.size().height, kLineSpacing20);
  EXPECT_FLOAT_EQ(single.size().width, 200.0f);
  EXPECT_GT(wide.size().width, 200.0f);
}

TEST(TextLayout, SizeAndFamilyChangeTheMeasure) {
  TextFormatDesc big;
  big.font_size = 40.0f;
  EXPECT_FLOAT_EQ(lay_out("文字", 0, {}, big).size().height, 96.0f * 40.0f / 72.0f);
  EXPECT_NEAR(lay_out("文字", 0, {}, big).size().width, 80.0f, 1.0f);

  TextFormatDesc latin;
  latin.font_family = "Century Gothic";
  EXPECT_NE(lay_out("LEVEL", 0, {}, latin).size().width, lay_out("LEVEL").size().width);
}

TEST(TextLayout, BadFontSizeIsAnError) {
  TextFormatDesc bad;
  bad.font_size = 0.0f;
  EXPECT_FALSE(TextTexture2D::create_text_format(bad, 96.0f).has_value());
}

TEST(TextLayout, DrawingAgainFromKeptGlyphsGivesTheSamePixels) {
  // The first drawing rasterises the glyphs, the second blends the kept ones; both in a font size no other
  // test uses, so the first really is the first.
  TextFormatDesc desc;
  desc.font_size = 23.7f;
  const auto laid = lay_out("初めての文字 First", 1, {}, desc);
  for (const std::uint8_t effect : {0, 1, 2}) {
    const auto params = TextDrawParams::from_effect(effect, {1, 1, 1, 1}, {1, 0, 0, 1}, 6.0f);
    const auto first = raster(laid, params);
    const auto again = raster(laid, params);
    EXPECT_EQ(first.pixels, again.pixels) << "effect " << int{effect};
  }
}

TEST(TextLayout, OutlineOfNoWidthDrawsNoOutline) {
  const auto laid = lay_out("線なし", 1);
  const auto invisible = raster(laid, TextDrawParams::from_effect(1, {1, 1, 1, 1}, {0, 0, 0, 0}, 6.0f));
  for (const float width : {0.0f, -2.0f}) {
    const auto none = raster(laid, TextDrawParams::from_effect(1, {1, 1, 1, 1}, {1, 0, 0, 1}, width));
    EXPECT_EQ(none.pixels, invisible.pixels) << width;
  }
}

TEST(TextLayout, TranslucentOutlineAndTextBlendOverEachOther) {
  const auto laid = lay_out("■", 1);
  const auto image = raster(laid, TextDrawParams::from_effect(1, {1, 1, 1, 0.5f}, {1, 0, 0, 0.5f}, 6.0f));
  const Box square = bounds(image, [](Pixel p) { return p.a > 0 && p.g > 0; });
  ASSERT_FALSE(square.empty());
  // Inside the square: half-white over the half-red stroke's inner half near the edge, half-white alone in
  // the middle (premultiplied: 128 white over nothing).
  const auto middle = at(image, (square.left + square.right) / 2, (square.top + square.bottom) / 2);
  EXPECT_NEAR(middle.a, 128, 1);
  EXPECT_NEAR(middle.r, 128, 1);
  EXPECT_NEAR(middle.g, 128, 1);
  const auto edge = at(image, (square.left + square.right) / 2, square.top + 1);
  EXPECT_NEAR(edge.a, 128 + 64, 2);  // 0.5 + 0.5 × (1 − 0.5)
  EXPECT_NEAR(edge.r, 128 + 64, 2);
  EXPECT_NEAR(edge.g, 128, 2);
  // Outside the square only the stroke's outer half, half red.
  const auto ring = at(image, (square.left + square.right) / 2, square.top - 2);
  EXPECT_NEAR(ring.a, 128, 2);
  EXPECT_NEAR(ring.r, 128, 2);
  EXPECT_EQ(ring.g, 0);
}

TEST(TextLayout, ColourComponentsOutsideZeroToOneCountAsTheirNearestEnd) {
  const auto laid = lay_out("■", 2);
  const auto plain = raster(laid, TextDrawParams::from_effect(2, {1, 0.5f, 0, 1}, {0, 0, 1, 1}, 6.0f));
  const auto outside = raster(laid, TextDrawParams::from_effect(2, {4, 0.5f, -1, 3}, {-2, 0, 7, 1.5f}, 6.0f));
  EXPECT_EQ(outside.pixels, plain.pixels);
}

TEST(GlyphPlacement, SplitsAnOriginIntoItsPixelAndSixteenthPhase) {
  struct Case {
    double x, y;
    int px, py, phase_x, phase_y;
  };
  const Case cases[] = {
      {10.0, 20.0, 10, 20, 0, 0},   {10.5, 20.25, 10, 20, 8, 4},  {10.03, 20.0, 10, 20, 0, 0},
      {10.97, 20.99, 11, 21, 0, 0}, {-0.5, -0.25, -1, -1, 8, 12}, {3.0625, 42.6667, 3, 42, 1, 11},
  };
  for (const auto& c : cases) {
    const auto p = GlyphPlacement::at(c.x, c.y);
    EXPECT_EQ(p.x, c.px) << c.x;
    EXPECT_EQ(p.y, c.py) << c.y;
    EXPECT_EQ(p.phase_x, c.phase_x) << c.x;
    EXPECT_EQ(p.phase_y, c.phase_y) << c.y;
  }
}

// One glyph of a 40-pixel font, looked up with Pango as a text's layout would.
class GlyphMasks : public ::testing::Test {
 protected:
  void SetUp() override {
    font_map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(font_map_);
    layout_ = pango_layout_new(context_);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK JP");
    pango_font_description_set_absolute_size(desc, 40.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout_, "口田", -1);
    auto* run = static_cast<PangoGlyphItem*>(pango_layout_get_line_readonly(layout_, 0)->runs->data);
    font_ = run->item->analysis.font;
    glyphs_[0] = run->glyphs->glyphs[0];
    glyphs_[1] = run->glyphs->glyphs[1];
  }
  void TearDown() override {
    g_object_unref(layout_);
    g_object_unref(context_);
    g_object_unref(font_map_);
  }

  // The mean column of the mask's coverage, from the origin's pixel.
  static double centroid_x(const GlyphMask& mask) {
    double sum = 0, weighted = 0;
    for (int y = 0; y < mask.height; ++y) {
      for (int x = 0; x < mask.width; ++x) {
        const double c = mask.coverage[static_cast<std::size_t>(y) * mask.stride + x];
        sum += c;
        weighted += c * (mask.left + x + 0.5);
      }
    }
    return weighted / sum;
  }

  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  PangoFont* font_ = nullptr;
  PangoGlyphInfo glyphs_[2]{};
};

TEST_F(GlyphMasks, PhaseMovesTheMaskAndAStrokeWidensIt) {
  GlyphMaskCache cache(1u << 20);
  const GlyphMask whole = cache.get(font_, glyphs_[0], GlyphPlacement::at(0.0, 30.0), 0.0f);
  const GlyphMask half = cache.get(font_, glyphs_[0], GlyphPlacement::at(0.5, 30.0), 0.0f);
  const GlyphMask stroked = cache.get(font_, glyphs_[0], GlyphPlacement::at(0.0, 30.0), 6.0f);
  ASSERT_GT(whole.width, 20);
  EXPECT_NEAR(centroid_x(half) - centroid_x(whole), 0.5, 0.05);
  // The stroke reaches 3 pixels beyond the filled outline (the mask keeps a spare pixel each way).
  EXPECT_EQ(stroked.left, whole.left - 3);
  EXPECT_EQ(stroked.width, whole.width + 6);
  EXPECT_NEAR(centroid_x(stroked), centroid_x(whole), 0.25);  // centred on the outline, as the glyph is
}

TEST_F(GlyphMasks, KeptMasksAreReusedAndTheOldestGoFirst) {
  const auto fill = [&](GlyphMaskCache& cache, int glyph) {
    return &cache.get(font_, glyphs_[glyph], GlyphPlacement::at(0.0, 30.0), 0.0f);
  };
  std::size_t one_mask = 0;
  {
    GlyphMaskCache roomy(1u << 20);
    const GlyphMask* first = fill(roomy, 0);
    one_mask = roomy.bytes();
    fill(roomy, 1);
    EXPECT_EQ(fill(roomy, 0), first);  // the same mask, not made again
    EXPECT_EQ(roomy.count(), 2u);
  }
  // Room for about one mask: making the second lets the first go, and the font is released with the last.
  const auto refs = G_OBJECT(font_)->ref_count;
  {
    const std::size_t budget = one_mask + one_mask / 2;
    GlyphMaskCache tight(budget);
    const GlyphMask first = *fill(tight, 0);
    EXPECT_GT(G_OBJECT(font_)->ref_count, refs);
    fill(tight, 1);
    EXPECT_EQ(tight.count(), 1u);
    EXPECT_LE(tight.bytes(), budget);
    const GlyphMask* again = fill(tight, 0);
    EXPECT_EQ(again->coverage, first.coverage);
    EXPECT_EQ(tight.count(), 1u);
  }
  EXPECT_EQ(G_OBJECT(font_)->ref_count, refs);
}

}  // namespace
}  // namespace vxk::graphics
