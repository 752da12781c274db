// The texture atlas on a real GL context (Xvfb, Mesa): a texture's texels land in their slot as they are,
// ringed by transparent texels whatever the slot held before; slots are kept while used and handed on when
// not; and a quad drawn from the atlas shows what the texture drawn on its own shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/gl_device.hpp"
#include "graphics/render_target_texture2d.hpp"
#include "graphics/texture_atlas.hpp"
#include "support/graphics_fixture.hpp"

namespace {

using namespace vxk;
using namespace vxk::graphics;
using math::Matrix4x4;

class Atlas : public test::GraphicsFixture {
 protected:
  /// A w × h texture whose texels all differ (premultiplied: some partly transparent).
  static std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        auto* p = pixels.data() + (std::size_t{y} * w + x) * 4;
        const auto a = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 128 : 255);
        p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % (a + 1));
        p[1] = static_cast<std::uint8_t>((x * 5 + y * 53) % (a + 1));
        p[2] = static_cast<std::uint8_t>((x * 97 + y * 3) % (a + 1));
        p[3] = a;
      }
    }
    return pixels;
  }
  static Texture2D texture(std::uint32_t w, std::uint32_t h) {
    auto t = Texture2D::from_pixels(*graphics_, w, h, pattern(w, h), w * 4);
    EXPECT_TRUE(t);
    return std::move(*t);
  }
  static std::vector<std::uint8_t> atlas_pixels(const TextureAtlas& atlas) {
    auto p = atlas.target().read_pixels(*graphics_->read());
    EXPECT_TRUE(p);
    return p ? std::move(*p) : std::vector<std::uint8_t>{};
  }
};

TEST_F(Atlas, CopiesTexelsAsTheyAreRingedByTransparentOnesOverWhatTheSlotHeld) {
  auto atlas = TextureAtlas::create(*graphics_, 64, 32, 1, 1);
  ASSERT_TRUE(atlas);
  const auto width = static_cast<std::size_t>(atlas->target().size.width);
  {
    // An opaque texture filling the slot first, gone before the next one comes.
    auto big = solid(64 - 2 * TextureAtlas::kGutter, 32 - 2 * TextureAtlas::kGutter, {9, 9, 9, 255});
    ASSERT_TRUE(atlas->place(big, *graphics_));
  }
  atlas->next_frame();
  auto small = texture(7, 5);
  const auto source = atlas->place(small, *graphics_);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->width(), 7.0f);
  EXPECT_EQ(source->height(), 5.0f);
  const auto pixels = atlas_pixels(*atlas);
  const auto expected = pattern(7, 5);
  const int g = static_cast<int>(TextureAtlas::kGutter);
  const int left = static_cast<int>(source->left);
  const int top = static_cast<int>(source->top);
  for (int y = top - g; y < top + 5 + g; ++y) {
    for (int x = left - g; x < left + 7 + g; ++x) {
      const bool inside = x >= left && x < left + 7 && y >= top && y < top + 5;
      for (int c = 0; c < 4; ++c) {
        const int got = pixels[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 +
                               static_cast<std::size_t>(c)];
        const int want =
            inside ? expected[(static_cast<std::size_t>(y - top) * 7 + static_cast<std::size_t>(x - left)) * 4 +
                              static_cast<std::size_t>(c)]
                   : 0;
        ASSERT_EQ(got, want) << "texel " << x << "," << y << " byte " << c;
      }
    }
  }
}

TEST_F(Atlas, KeepsSlotsInUseAndHandsOnTheLeastRecentlyUsed) {
  auto atlas = TextureAtlas::create(*graphics_, 32, 32, 2, 1);
  ASSERT_TRUE(atlas);
  auto a = texture(4, 4);
  auto b = texture(5, 5);
  auto c = texture(6, 6);
  const auto at_a = atlas->place(a, *graphics_);
  const auto at_b = atlas->place(b, *graphics_);
  ASSERT_TRUE(at_a && at_b);
  EXPECT_EQ(atlas->copies(), 2u);
  // Placed again: the same texels, no copy.
  const auto again = atlas->place(a, *graphics_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->left, at_a->left);
  EXPECT_EQ(atlas->copies(), 2u);
  // Every slot is in use this frame: the caller draws it on its own.
  EXPECT_FALSE(atlas->place(c, *graphics_));
  // Too large for a slot, in any frame.
  auto large = texture(32, 8);
  atlas->next_frame();
  EXPECT_FALSE(atlas->place(large, *graphics_));
  // The next frame uses `a` first: `c` takes the slot of `b`, which then has none.
  ASSERT_TRUE(atlas->place(a, *graphics_));
  const auto at_c = atlas->place(c, *graphics_);
  ASSERT_TRUE(at_c);
  EXPECT_EQ(at_c->left, at_b->left);
  EXPECT_FALSE(atlas->place(b, *graphics_));
  EXPECT_EQ(atlas->copies(), 3u);
  // A new texture at the address of a gone one is not mistaken for it.
  atlas->next_frame();
  a = texture(4, 4);
  ASSERT_TRUE(atlas->place(a, *graphics_));
  EXPECT_EQ(atlas->copies(), 4u);
}

TEST_F(Atlas, DrawnFromTheAtlasShowsWhatTheTextureShowsOnItsOwn) {
  auto atlas = TextureAtlas::create(*graphics_, 128, 64, 2, 2);
  ASSERT_TRUE(atlas);
  auto other = texture(50, 20);
  auto t = texture(61, 27);
  ASSERT_TRUE(atlas->place(other, *graphics_));
  const auto source = atlas->place(t, *graphics_);
  ASSERT_TRUE(source);
  struct Case {
    const char* name;
    Matrix4x4 placement;
  };
  const Case cases[] = {
      {"texels on pixels", Matrix4x4::translation(0.5f, 0.5f, 0.0f)},
      {"between pixels", Matrix4x4::translation(100.3f, -40.7f, 0.0f)},
      {"shrunk", Matrix4x4::scaling(0.61f, 0.8f, 1.0f) * Matrix4x4::translation(-200.25f, 10.5f, 0.0f)},
  };
  for (const Case& c : cases) {
    back_buffer()->clear(*graphics_, std::array<float, 4>{0.2f, 0.3f, 0.4f, 1.0f});
    t.transform.value = c.placement;
    ASSERT_TRUE(t.draw(*graphics_));
    read_back();
    const auto alone = pixels_;
    back_buffer()->clear(*graphics_, std::array<float, 4>{0.2f, 0.3f, 0.4f, 1.0f});
    const TextureDrawParam quad{c.placement, std::nullopt, *source};
    ASSERT_TRUE(atlas->texture().draw_batch(std::span(&quad, 1), *graphics_));
    read_back();
    int worst = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      const int d = std::abs(int{alone[i]} - int{pixels_[i]});
      worst = std::max(worst, d);
      differing += d != 0 ? 1 : 0;
    }
    // The filter's weights may round the other way by a last bit where the texel positions differ in theirs.
    EXPECT_LE(worst, 1) << c.name << ": " << differing << " bytes differ";
  }
}

}  // namespace
