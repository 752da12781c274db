// Sprite text: measuring and the quad layout of one batch (no GPU needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/sprite_text.hpp"

namespace vxk::graphics {
namespace {

// The sheet gets only a size, which is enough for measuring and layout. The rectangles have
// heights of 96, 40 and 80, so vertical alignment can be told apart from centring.
SpriteText make_text() {
  auto map = RectangleMap::from_str(
      "RectangleMap:\n"
      "  '1': [0, 0, 51, 96]\n"
      "  '2': [51, 0, 51, 96]\n"
      "  '.': [255, 96, 27, 40]\n"
      "  '表': [0, 96, 60, 80]\n");
  EXPECT_TRUE(map.has_value());
  Texture2D sheet;
  sheet.size = {306, 384};
  return SpriteText(std::move(sheet), std::move(*map));
}

// The translation sits in row 3 of the world matrix, and for these quads it is the centre. `world`
// must be set, as it is dereferenced unchecked.
float centre_x(const TextureDrawParam& p) { return p.world->at(3, 0); }
float centre_y(const TextureDrawParam& p) { return p.world->at(3, 1); }

TEST(SpriteText, SpacingFollowsEveryCharacterAndTheTextIsCentred) {
  auto text = make_text();
  // Set before the text, because the measure is taken in `set_text`.
  text.spacing = 2.0f;
  text.opacity = 0.25f;
  text.set_text("12");
  // 51 + 2 + 51 + 2 = 106: the last character is followed by spacing as well.
  EXPECT_FLOAT_EQ(text.width(), 106.0f);
  EXPECT_FLOAT_EQ(text.height(), 96.0f);

  const auto quads = text.layout();
  ASSERT_EQ(quads.size(), 2u);
  // The text starts at -106 / 2 = -53, so the first centre is -53 + 25.5 = -27.5. The next
  // character starts 51 + 2 further on, at 0, and has its centre at 25.5.
  EXPECT_FLOAT_EQ(centre_x(quads[0]), -27.5f);
  EXPECT_FLOAT_EQ(centre_x(quads[1]), 25.5f);
  EXPECT_FLOAT_EQ(centre_y(quads[0]), 0.0f);
  EXPECT_EQ(quads[0].source, (RectF{0, 0, 51, 96}));
  EXPECT_EQ(quads[1].source, (RectF{51, 0, 102, 96}));
  EXPECT_EQ(quads[1].opacity, 0.25f);
  // Pure translations: the quads keep the sheet's scale.
  EXPECT_EQ(quads[0].world->at(0, 0), 1.0f);
  EXPECT_EQ(quads[0].world->at(1, 1), 1.0f);
}

TEST(SpriteText, CharactersWithoutARectangleTakeNoRoom) {
  auto text = make_text();
  text.spacing = 3.0f;
  text.set_text("1 2");
  auto gapless = make_text();
  gapless.spacing = 3.0f;
  gapless.set_text("12");
  // The space adds neither a width nor its spacing: both texts measure 51 + 3 + 51 + 3 = 108.
  EXPECT_FLOAT_EQ(text.width(), gapless.width());
  const auto a = text.layout();
  const auto b = gapless.layout();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[0].world, b[0].world);
  EXPECT_EQ(a[1].world, b[1].world);
}

TEST(SpriteText, CharactersAlignAtTheTopAndMultiByteKeysWork) {
  auto text = make_text();
  text.set_text("1.表");
  EXPECT_FLOAT_EQ(text.width(), 51.0f + 27.0f + 60.0f);
  EXPECT_FLOAT_EQ(text.height(), 96.0f);
  const auto quads = text.layout();
  ASSERT_EQ(quads.size(), 3u);
  // Top edge of each quad = centre + h/2 = height/2 = 48.
  EXPECT_FLOAT_EQ(centre_y(quads[0]) + 48.0f, 48.0f);
  // The full stop is 40 high, so its centre lies at 48 - 20 = 28; the 80 high character after it
  // has its centre at 48 - 40 = 8.
  EXPECT_FLOAT_EQ(centre_y(quads[1]) + 20.0f, 48.0f);
  EXPECT_FLOAT_EQ(centre_y(quads[2]) + 40.0f, 48.0f);
  // The last quad ends at the right edge, 138 / 2 = 69, and its centre is half its width of 60
  // further left, at 39.
  EXPECT_FLOAT_EQ(centre_x(quads[2]), 138.0f * 0.5f - 30.0f);
}

TEST(SpriteText, UnchangedTextIsNotMeasuredAgain) {
  auto text = make_text();
  text.set_text("12");
  text.spacing = 10.0f;
  text.set_text(std::string("12"));  // equal: nothing happens, the old measure stays
  EXPECT_FLOAT_EQ(text.width(), 102.0f);
  text.set_text("21");
  // The new text picks up the spacing set earlier: 51 + 10 + 51 + 10 = 122.
  EXPECT_FLOAT_EQ(text.width(), 122.0f);
}

TEST(SpriteText, EmptyTextMeasuresZeroAndLaysOutNothing) {
  auto text = make_text();
  // Measured first, so that the zeros below show the old measure being cleared.
  text.set_text("12");
  text.set_text("");
  EXPECT_EQ(text.width(), 0.0f);
  EXPECT_EQ(text.height(), 0.0f);
  EXPECT_TRUE(text.layout().empty());
}

TEST(SpriteText, PlacedQuadsCarryTheTextsOwnPlacement) {
  // Texts gathered for one batch keep where each would have been drawn on its own.
  auto text = make_text();
  std::vector<TextureDrawParam> batch;
  text.set_text("12");
  // Scaling applies before translation, so the offset of 100 is not doubled: the first centre goes
  // from -25.5 to -51 and then to 49.
  text.transform.value =
      math::Matrix4x4::scaling(2.0f, 0.5f, 1.0f) * math::Matrix4x4::translation(100.0f, -40.0f, 0.0f);
  text.append_placed(batch);
  text.set_text("");
  text.append_placed(batch);  // an empty text adds nothing
  text.set_text(".");
  // Changing the transform after the first append must not move the quads already gathered.
  text.transform.value = math::Matrix4x4::translation(-7.0f, 3.0f, 0.0f);
  text.append_placed(batch);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_FLOAT_EQ(centre_x(batch[0]), -25.5f * 2.0f + 100.0f);
  EXPECT_FLOAT_EQ(centre_y(batch[0]), -40.0f);
  EXPECT_FLOAT_EQ(batch[0].world->at(0, 0), 2.0f);
  EXPECT_FLOAT_EQ(batch[0].world->at(1, 1), 0.5f);
  EXPECT_FLOAT_EQ(centre_x(batch[1]), 25.5f * 2.0f + 100.0f);
  // A single character without spacing is centred on the text's origin, so only the translation
  // remains.
  EXPECT_FLOAT_EQ(centre_x(batch[2]), -7.0f);
  EXPECT_FLOAT_EQ(centre_y(batch[2]), 3.0f);
  EXPECT_EQ(batch[2].source, (RectF{255, 96, 282, 136}));
}

TEST(Utf8Chars, SplitsCodePointsAndKeepsStrayBytesApart) {
  std::vector<std::string> chars;
  // The characters take 1, 3, 4, 1 and 1 bytes. The literal is split after \xff because a
  // following b would be read as part of the hex escape.
  for_each_utf8_char(
      "a表🎵\xff"
      "b",
      [&](std::string_view c) { chars.emplace_back(c); });
  EXPECT_EQ(chars, (std::vector<std::string>{"a", "表", "🎵", "\xff", "b"}));
}

}  // namespace
}  // namespace vxk::graphics
