// Text textures, CPU side: font aliases, layout sizes (line spacing, outline margin, limits, wrapping) and the
// rasterised pixels of the effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "graphics/font_alias.hpp"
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
      {"HGMaruGothicMPRO", "MotoyaLMaru,Noto Sans CJK JP"},
      {"MS Gothic", "IPAexGothic,Noto Sans CJK JP"},
      {"BIZ UDPGothic", "IPAexGothic,Noto Sans CJK JP"},
      {"century gothic", "URW Gothic,Noto Sans CJK JP"},
      {"DejaVu Sans", "DejaVu Sans"},
  };
  for (const auto& c : cases) EXPECT_EQ(font_family_for(c.family), c.expected) << c.family;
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

}  // namespace
}  // namespace vxk::graphics
