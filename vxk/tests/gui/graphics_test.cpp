// The graphics core on a real GL context (Xvfb, Mesa): quads land where the row-vector matrices and the
// default camera put them, blending is premultiplied, render targets and the canvas compose in draw order,
// the screen can be captured, and the frame operations pace and stop as they should.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "core/window_private.hpp"
#include "graphics/bitmap.hpp"
#include "graphics/canvas.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/picture_prefetch.hpp"
#include "graphics/png_file.hpp"
#include "graphics/screen_capture.hpp"
#include "graphics/texture2d.hpp"
#include "sync/manual_reset_event.hpp"
#include "support/blocking_check.hpp"
#include "support/graphics_fixture.hpp"

namespace {

using namespace vxk;
using namespace vxk::graphics;
using math::Matrix4x4;

SDL_Window* open_window() {
  if (auto r = core::init_video(); !r) return nullptr;
  return SDL_CreateWindow("graphics test", 0, 0, 480, 270, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

class Graphics : public test::GraphicsFixture {};

TEST_F(Graphics, FullSizeTextureCoversTheBackBuffer) {
  auto t = solid(1920, 1080, {0, 0, 255, 255});
  ASSERT_TRUE(t.draw(*graphics_));
  read_back();
  for (auto [x, y] : {std::pair{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}, {960, 540}}) {
    EXPECT_EQ(at(x, y).r, 255) << x << "," << y;
    EXPECT_EQ(at(x, y).g, 0) << x << "," << y;
  }
}

TEST_F(Graphics, TransformAndOpacityPlaceTheQuad) {
  auto t = solid(40, 20, {255, 255, 255, 255});
  t.transform.value = Matrix4x4::translation(100.0f, 50.0f, 0.0f);
  t.opacity = 0.5f;
  ASSERT_TRUE(t.draw(*graphics_));
  // Centre (960 + 100, 540 − 50); 40 × 20 pixels.
  read_back();
  EXPECT_NEAR(at(1060, 490).g, 128, 2);
  EXPECT_NEAR(at(1040, 480).g, 128, 2);
  EXPECT_NEAR(at(1079, 499).g, 128, 2);
  EXPECT_EQ(at(1039, 490).g, 0);
  EXPECT_EQ(at(1080, 490).g, 0);
  EXPECT_EQ(at(1060, 479).g, 0);
  EXPECT_EQ(at(1060, 500).g, 0);

  // Corners of the quad space: (960, 540) is the top-right corner, (−960, −540) the bottom-left.
  auto corner = solid(2, 2, {0, 0, 255, 255});
  const TextureDrawParam params[] = {
      {Matrix4x4::translation(959.0f, 539.0f, 0.0f), std::nullopt, std::nullopt},
      {Matrix4x4::translation(-959.0f, -539.0f, 0.0f), std::nullopt, std::nullopt},
  };
  ASSERT_TRUE(corner.draw_batch(params, *graphics_));
  read_back();
  EXPECT_EQ(at(1919, 0).r, 255);
  EXPECT_EQ(at(1918, 1).r, 255);
  EXPECT_EQ(at(1917, 2).r, 0);
  EXPECT_EQ(at(0, 1079).r, 255);
  EXPECT_EQ(at(1, 1078).r, 255);
}

TEST_F(Graphics, SourceRectangleSamplesItsTexels) {
  // Texel (x, y) holds red 2x and green 2y.
  std::vector<std::uint8_t> pixels(100 * 100 * 4);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      auto* p = pixels.data() + (y * 100 + x) * 4;
      p[0] = 0;
      p[1] = static_cast<std::uint8_t>(2 * y);
      p[2] = static_cast<std::uint8_t>(2 * x);
      p[3] = 255;
    }
  }
  auto t = Texture2D::from_pixels(*graphics_, 100, 100, pixels, 400);
  ASSERT_TRUE(t);
  const TextureDrawParam source{std::nullopt, std::nullopt, RectF{10, 20, 30, 60}};
  ASSERT_TRUE(t->draw_batch(std::span(&source, 1), *graphics_));
  read_back();
  // A 20 × 40 quad centred on the screen: its top-left pixel shows texel (10, 20).
  EXPECT_NEAR(at(950, 520).r, 20, 1);
  EXPECT_NEAR(at(950, 520).g, 40, 1);
  EXPECT_NEAR(at(969, 559).r, 58, 1);
  EXPECT_NEAR(at(969, 559).g, 118, 1);
  EXPECT_EQ(at(949, 520).a, 255);
  EXPECT_EQ(at(949, 520).r, 0);
}

TEST_F(Graphics, PremultipliedAndAdditiveBlending) {
  back_buffer()->clear(*graphics_, std::array<float, 4>{1, 1, 1, 1});
  // Texel alpha 0.5 (premultiplied grey 64) at opacity 0.5: the destination keeps 75 %.
  auto t = solid(10, 10, {64, 64, 64, 128});
  t.opacity = 0.5f;
  ASSERT_TRUE(t.draw(*graphics_));
  read_back();
  EXPECT_NEAR(at(960, 540).r, 32 + 191, 2);

  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0.2f, 1});
  auto add = solid(10, 10, {0, 0, 100, 255});
  add.blend_mode = BlendMode::Additive;
  ASSERT_TRUE(add.draw(*graphics_));
  read_back();
  EXPECT_NEAR(at(960, 540).r, 100, 1);
  EXPECT_NEAR(at(960, 540).b, 51, 1);
}

TEST_F(Graphics, OpaquePicturesDrawTheSamePixelsAsBlended) {
  // An opaque picture with detail in every texel, and a half-transparent one; a background to blend with.
  const auto picture = [](std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        auto* p = pixels.data() + (std::size_t{y} * w + x) * 4;
        p[0] = static_cast<std::uint8_t>((x * 7 + y) % alpha);
        p[1] = static_cast<std::uint8_t>((x + y * 5) % alpha);
        p[2] = static_cast<std::uint8_t>((x ^ y) % alpha);
        p[3] = alpha;
      }
    }
    auto t = Texture2D::from_pixels(*graphics_, w, h, pixels, w * 4);
    EXPECT_TRUE(t);
    return std::move(*t);
  };
  const auto normal_blend = graphics_->read()->default_texture2d_resources()->normal_blend_state;
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::uint8_t alpha;
    Matrix4x4 world;
    float opacity;
  };
  const Case cases[] = {
      {"the whole screen", 1920, 1080, 255, Matrix4x4::identity(), 1.0f},
      {"pixel-aligned", 301, 77, 255, Matrix4x4::translation(-200.0f, 100.0f, 0.0f), 1.0f},
      {"between pixels", 301, 77, 255, Matrix4x4::translation(0.37f, -0.61f, 0.0f), 1.0f},
      {"enlarged", 64, 48, 255, Matrix4x4::scaling(3.3f, 2.2f, 1.0f), 1.0f},
      {"at half opacity", 301, 77, 255, Matrix4x4::identity(), 0.5f},
      {"half transparent", 301, 77, 128, Matrix4x4::identity(), 1.0f},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> drawn[2];
    for (const bool forced_blend : {false, true}) {
      back_buffer()->clear(*graphics_, std::array<float, 4>{0.2f, 0.5f, 0.9f, 1.0f});
      auto t = picture(c.w, c.h, c.alpha);
      t.transform.value = c.world;
      t.opacity = c.opacity;
      if (forced_blend) t.blend_state = normal_blend;
      ASSERT_TRUE(t.draw(*graphics_)) << c.what;
      read_back();
      drawn[forced_blend ? 1 : 0] = pixels_;
    }
    EXPECT_TRUE(drawn[0] == drawn[1]) << c.what;
  }
}

/// One way of drawing a picture: where, which part, how blended.
struct PictureCase {
  const char* what;
  Matrix4x4 world;
  std::optional<RectF> source;
  BlendMode mode;
  float opacity;
};

/// A picture's texel of varied colour and alpha (premultiplied), for the pictures these tests draw.
void paint_texel(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  auto* p = pixels.data() + (std::size_t{y} * width + x) * 4;
  p[3] = static_cast<std::uint8_t>(128 + (x * 3 + y) % 128);
  p[0] = static_cast<std::uint8_t>((x * 7 + y) % (p[3] + 1));
  p[1] = static_cast<std::uint8_t>((x + y * 5) % (p[3] + 1));
  p[2] = static_cast<std::uint8_t>((x ^ y) % (p[3] + 1));
}

TEST_F(Graphics, PicturesWithTransparentPartsDrawTheSamePixels) {
  // Drawn with the shared states (shrunk to the detail, cut into the parts that show, nearest texels where
  // they sit on pixels) and with an equal blend state of its own (none of that): the same picture in the
  // same place. `check` sees the texture after the first draw; `sampler`, where given, samples both.
  const auto compare = [&](std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                           std::span<const PictureCase> cases, const auto& check,
                           const std::shared_ptr<SamplerState>& sampler = nullptr) {
    const auto resources = graphics_->read()->default_texture2d_resources();
    // Loaded as the program loads its pictures: from an image file's bytes.
    const auto file = std::filesystem::path(::testing::TempDir()) / "transparent_parts.png";
    ASSERT_TRUE(vxk::graphics::write_png(file, w, h, pixels, w * 4));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& c : cases) {
      std::vector<std::uint8_t> drawn[2];
      for (const bool plain : {false, true}) {
        back_buffer()->clear(*graphics_, std::array<float, 4>{0.2f, 0.5f, 0.9f, 1.0f});
        auto t = Texture2D::from_file_bytes(*graphics_, bytes);
        ASSERT_TRUE(t);
        t->transform.value = c.world;
        t->blend_mode = c.mode;
        t->opacity = c.opacity;
        if (sampler) t->sampler_state = sampler;
        if (plain) {
          t->blend_state =
              c.mode == BlendMode::Additive ? resources->additive_blend_state : resources->normal_blend_state;
        }
        const TextureDrawParam quad{std::nullopt, std::nullopt, c.source};
        ASSERT_TRUE(t->draw_batch(std::span(&quad, 1), *graphics_)) << c.what;
        if (!plain) check(*t->texture, c.what);
        read_back();
        drawn[plain ? 1 : 0] = pixels_;
      }
      int worst = 0;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < drawn[0].size(); ++i) {
        const int d = std::abs(int{drawn[0][i]} - int{drawn[1][i]});
        worst = std::max(worst, d);
        differing += d != 0;
      }
      // Shrunk quads and nearest texels reach each pixel through other roundings of the interpolated
      // texcoords, which the linear filter's 8-bit weights may show in the last bits; nothing more.
      EXPECT_LE(worst, 2) << c.what << ": " << differing << " bytes differ";
    }
  };

  // Detail inside x 20..69, y 10..39 of a 120 × 60 picture; transparent black elsewhere.
  {
    std::vector<std::uint8_t> pixels(120 * 60 * 4, 0);
    for (std::uint32_t y = 10; y < 40; ++y) {
      for (std::uint32_t x = 20; x < 70; ++x) paint_texel(pixels, 120, x, y);
    }
    const PictureCase cases[] = {
        {"pixel-aligned", Matrix4x4::translation(-300.0f, 100.0f, 0.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"between pixels", Matrix4x4::translation(0.37f, -0.61f, 0.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"enlarged", Matrix4x4::scaling(3.3f, 2.2f, 1.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"turned", Matrix4x4::rotation_z(0.5f), std::nullopt, BlendMode::Normal, 1.0f},
        {"added at half opacity", Matrix4x4::translation(11.0f, 0.0f, 0.0f), std::nullopt, BlendMode::Additive, 0.5f},
        {"a cell across the edge", Matrix4x4::identity(), RectF{50, 0, 120, 60}, BlendMode::Normal, 1.0f},
        {"a cell beside the detail", Matrix4x4::identity(), RectF{80, 0, 120, 60}, BlendMode::Normal, 1.0f},
    };
    compare(pixels, 120, 60, cases, [](const GpuTexture& texture, const char* what) {
      EXPECT_EQ(texture.content_bounds(), (RectI{20, 10, 70, 40})) << what;
    });
  }
  // A frame: a band along the top, two thin bars down the sides, a dot alone, the rest transparent. The
  // texture knows the parts that show; nothing between them is drawn, and nothing twice.
  {
    constexpr std::uint32_t kW = 300, kH = 200;
    std::vector<std::uint8_t> pixels(std::size_t{kW} * kH * 4, 0);
    const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) paint_texel(pixels, kW, x, y);
      }
    };
    fill(0, 0, kW, 37);
    fill(70, 37, 75, 190);
    fill(240, 37, 246, 190);
    fill(150, 150, 151, 151);
    const PictureCase cases[] = {
        {"pixel-aligned", Matrix4x4::translation(-300.0f, 100.0f, 0.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"between pixels", Matrix4x4::translation(0.37f, -0.61f, 0.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"enlarged", Matrix4x4::scaling(3.3f, 2.2f, 1.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"mirrored", Matrix4x4::scaling(-1.5f, 1.0f, 1.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"turned", Matrix4x4::rotation_z(0.5f), std::nullopt, BlendMode::Normal, 1.0f},
        {"added at half opacity", Matrix4x4::translation(11.0f, 0.0f, 0.0f), std::nullopt, BlendMode::Additive, 0.5f},
        {"a cell over two parts", Matrix4x4::identity(), RectF{60, 20, 200, 180}, BlendMode::Normal, 1.0f},
    };
    compare(pixels, kW, kH, cases, [](const GpuTexture& texture, const char* what) {
      const auto& pieces = texture.content_pieces();
      ASSERT_FALSE(pieces.empty()) << what;
      long long area = 0;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const RectI& a = pieces[i];
        area += static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
        for (std::size_t j = i + 1; j < pieces.size(); ++j) {
          const RectI& b = pieces[j];
          EXPECT_TRUE(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top) << what;
        }
      }
      // The band, the bars and the dot within their squares: well under half the picture.
      EXPECT_LT(area, static_cast<long long>(kW) * kH / 2) << what;
      const auto covered = [&](std::int32_t x, std::int32_t y) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [&](const RectI& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
      };
      for (const auto& [x, y] : {std::pair{5, 5}, {299, 36}, {72, 100}, {243, 189}, {150, 150}, {151, 151}}) {
        EXPECT_TRUE(covered(x, y)) << what << " " << x << "," << y;
      }
      EXPECT_FALSE(covered(150, 100)) << what;
    });
    // With a picture's own edge-clamped nearest sampler (stretched pictures keep their texels sharp), where
    // no pixel centre falls on a texel's edge.
    SamplerDesc nearest;
    nearest.filter = Filter::MinMagMipPoint;
    auto sampler = graphics_->read()->device()->create_sampler_state(nearest);
    ASSERT_TRUE(sampler);
    const PictureCase sharp[] = {
        {"nearest, pixel-aligned", Matrix4x4::translation(-300.0f, 100.0f, 0.0f), std::nullopt, BlendMode::Normal,
         1.0f},
        {"nearest, between pixels", Matrix4x4::translation(0.25f, -0.25f, 0.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"nearest, doubled", Matrix4x4::scaling(2.0f, 2.0f, 1.0f), std::nullopt, BlendMode::Normal, 1.0f},
        {"nearest, a cell over two parts", Matrix4x4::identity(), RectF{60, 20, 200, 180}, BlendMode::Normal, 0.8f},
    };
    compare(
        pixels, kW, kH, sharp, [](const GpuTexture&, const char*) {}, *sampler);
  }
  // A sprite sheet: four cells of 40 × 40, each sprite's detail in part of its cell (the first reaching its
  // cell's right edge, next to the second's), the last cell empty. A quad over one cell covers only the squares
  // of texels near its own detail.
  {
    constexpr std::uint32_t kW = 160, kH = 40;
    std::vector<std::uint8_t> pixels(std::size_t{kW} * kH * 4, 0);
    const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) paint_texel(pixels, kW, x, y);
      }
    };
    fill(25, 14, 40, 24);  // the first sprite, up to its cell's edge
    fill(40, 30, 44, 33);  // the second, from its cell's left edge
    fill(95, 3, 101, 9);   // the third, near its cell's top
    const PictureCase cases[] = {
        {"the first, enlarged", Matrix4x4::scaling(2.5f, 2.5f, 1.0f), RectF{0, 0, 40, 40}, BlendMode::Normal, 1.0f},
        {"the second, between pixels", Matrix4x4::translation(0.37f, -0.61f, 0.0f), RectF{40, 0, 80, 40},
         BlendMode::Normal, 1.0f},
        {"the third, turned", Matrix4x4::rotation_z(0.5f) * Matrix4x4::scaling(2.0f, 2.0f, 1.0f), RectF{80, 0, 120, 40},
         BlendMode::Normal, 1.0f},
        {"the third, added", Matrix4x4::translation(11.0f, 0.0f, 0.0f), RectF{80, 0, 120, 40}, BlendMode::Additive,
         0.5f},
        {"the empty cell", Matrix4x4::identity(), RectF{120, 0, 160, 40}, BlendMode::Normal, 1.0f},
    };
    compare(pixels, kW, kH, cases, [](const GpuTexture& texture, const char* what) {
      const ContentCells& cells = texture.content_cells();
      ASSERT_TRUE(cells.known()) << what;
      EXPECT_EQ(cells.bounds_within({80, 0, 120, 40}), (RectI{88, 0, 104, 16})) << what;
      EXPECT_EQ(cells.bounds_within({120, 0, 160, 40}), RectI{}) << what;
    });
  }
}

TEST_F(Graphics, RenderTargetDrawnIntoThenDrawn) {
  auto rt = RenderTargetTexture2D::create(*graphics_, 640, 360);
  ASSERT_TRUE(rt);
  EXPECT_EQ((*rt)->viewports, (std::vector<Viewport>{{0, 0, 640, 360, 0, 1}}));
  EXPECT_EQ((*rt)->scissor_rects, (std::vector<RectF>{{0, 0, 640, 360}}));
  (*rt)->clear(*graphics_, std::array<float, 4>{0, 0, 1, 1});
  const math::Camera camera(640.0f, 360.0f, 40.0f);
  auto red = solid(100, 100, {0, 0, 255, 255});
  red.transform.value = Matrix4x4::translation(0.0f, 100.0f, 0.0f);
  ASSERT_TRUE(red.draw(*graphics_, rt->get(), &camera));
  // A quad beyond the target's edge is clipped to it.
  red.transform.value = Matrix4x4::translation(300.0f, 0.0f, 0.0f);
  ASSERT_TRUE(red.draw(*graphics_, rt->get(), &camera));

  ASSERT_TRUE((*rt)->texture.draw(*graphics_));
  read_back();
  // The target covers (640, 360)–(1280, 720); the red square sits 100 up from its centre.
  EXPECT_EQ(at(960, 440).r, 255);
  EXPECT_EQ(at(960, 440).b, 0);
  EXPECT_EQ(at(960, 640).b, 255);
  EXPECT_EQ(at(700, 400).b, 255);
  EXPECT_EQ(at(600, 400).b, 0);
  EXPECT_EQ(at(1279, 540).r, 255);  // the clipped square reaches the target's right edge…
  EXPECT_EQ(at(1281, 540).r, 0);    // …and no further

  // The back buffer's render target has no view: drawing it draws nothing and succeeds.
  auto bb = back_buffer();
  EXPECT_FALSE(bb->texture.view);
  EXPECT_TRUE(bb->texture.draw(*graphics_));
}

TEST_F(Graphics, ANewRenderTargetStartsTransparent) {
  // Targets drawn red and let go first, so that a new one of their size is likely to reuse their memory.
  for (int i = 0; i < 3; ++i) {
    auto used = RenderTargetTexture2D::create(*graphics_, 640, 360);
    ASSERT_TRUE(used);
    (*used)->clear(*graphics_, std::array<float, 4>{1, 0, 0, 1});
    ASSERT_TRUE((*used)->texture.draw(*graphics_));
    used = Result<std::shared_ptr<RenderTargetTexture2D>>(nullptr);
    read_back();
  }
  auto green = solid(1920, 1080, {0, 255, 0, 255});
  ASSERT_TRUE(green.draw(*graphics_));
  auto fresh = RenderTargetTexture2D::create(*graphics_, 640, 360);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE((*fresh)->texture.draw(*graphics_));
  read_back();
  for (auto [x, y] : {std::pair{640, 360}, {960, 540}, {1279, 719}}) {
    EXPECT_EQ(at(x, y).g, 255) << x << "," << y;
    EXPECT_EQ(at(x, y).r, 0) << x << "," << y;
  }
}

TEST_F(Graphics, CanvasComposesInDrawOrder) {
  auto gs = graphics_->read();
  gs->reset_draw_context();
  auto green = solid(1920, 1080, {0, 255, 0, 255});
  ASSERT_TRUE(green.draw_batch_locked({}, *gs));  // empty batch: nothing drawn
  const TextureDrawParam whole{};
  ASSERT_TRUE(green.draw_batch_locked(std::span(&whole, 1), *gs));
  Canvas& canvas = *gs->canvas();
  canvas.begin_draw();
  Brush red;
  red.color = {1, 0, 0, 1};
  canvas.fill_rectangle({100, 100, 200, 200}, red);
  Brush half;
  half.color = {0, 0, 1, 0.5f};
  canvas.fill_ellipse({{400, 150}, 50, 50}, half);
  ASSERT_TRUE(canvas.end_draw());
  // A quad after the canvas covers it.
  auto white = solid(20, 20, {255, 255, 255, 255});
  white.transform.value = Matrix4x4::translation(150.0f - 960.0f, 540.0f - 150.0f, 0.0f);
  ASSERT_TRUE(white.draw_batch_locked(std::span(&whole, 1), *gs));
  auto p = back_buffer()->read_pixels(*gs);
  ASSERT_TRUE(p);
  pixels_ = std::move(*p);
  EXPECT_EQ(at(110, 110).r, 255);
  EXPECT_EQ(at(110, 110).g, 0);
  EXPECT_EQ(at(150, 150).b, 255);  // white quad over the red rectangle
  EXPECT_EQ(at(250, 250).g, 255);
  EXPECT_NEAR(at(400, 150).b, 128, 2);
  EXPECT_NEAR(at(400, 150).g, 127, 2);

  // Clear replaces what the target holds.
  canvas.begin_draw();
  canvas.clear(ColorF{0, 0, 0, 0});
  ASSERT_TRUE(canvas.end_draw());
  p = back_buffer()->read_pixels(*gs);
  ASSERT_TRUE(p);
  pixels_ = std::move(*p);
  EXPECT_EQ(at(110, 110).a, 0);
  EXPECT_EQ(at(960, 540).a, 0);
}

TEST_F(Graphics, ScreenCaptureCopiesTheBackBufferOpaque) {
  auto quad = solid(200, 100, {0, 128, 255, 128});
  ASSERT_TRUE(quad.draw(*graphics_));
  auto gs = graphics_->read();
  auto capture = capture_screen(*gs);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->size, (SizeF{1920, 1080}));
  EXPECT_TRUE(capture->round_to_pixels);
  EXPECT_EQ(capture->interpolation_mode, InterpolationMode::Linear);
  const auto& px = capture->bitmap->pixels();
  const auto* centre = px.data() + (540 * 1920 + 960) * 4;
  EXPECT_EQ(centre[2], 255);
  EXPECT_EQ(centre[1], 128);

  // Drawn back at half size into the cleared back buffer, through the canvas.
  gs->with_multithread_lock([&](ImmediateContext& c) { back_buffer()->clear(*gs, c); });
  gs->reset_draw_context();
  capture->scale = {0.5f, 0.5f};
  ASSERT_TRUE(capture->draw(*gs));
  EXPECT_EQ(gs->canvas()->get_primitive_blend(), PrimitiveBlend::SourceOver);
  auto p = back_buffer()->read_pixels(*gs);
  ASSERT_TRUE(p);
  pixels_ = std::move(*p);
  EXPECT_EQ(at(480, 270).r, 255);
  EXPECT_EQ(at(480, 270).a, 255);  // the copy is opaque
  EXPECT_EQ(at(960, 540).r, 0);
}

TEST_F(Graphics, FramePacingAndStatistics) {
  // How long the waits and the presents take is measured by bench_vxk_frame (BM_FramePacing).
  for (int i = 0; i < 4; ++i) {
    // The wait runs with the system unlocked.
    auto code = GraphicsSystem::wait_for_frame_latency(*graphics_);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, kWaitFailed);
    graphics_->read()->reset_draw_context();
    // The frame limiter's sleep, if any, is taken with the system unlocked too.
    GraphicsSystem::present(*graphics_);
    EXPECT_TRUE(graphics_->read()->measure_present_latency());
  }
  auto gs = graphics_->read();
  EXPECT_EQ(gs->back_buffer_index(), 0u);
  EXPECT_EQ(gs->swap_chain().back_buffer_desc.width, 1920u);
  EXPECT_EQ(gs->swap_chain().buffer_count, 2u);
}

// The device's lock is one of the lock layer's: a wait under it, nested or not, is reported naming where the
// outermost device work took it (the test suite stops on it), and another thread's device work waits for it.
TEST_F(Graphics, AWaitUnderTheDeviceLockIsReported) {
  if (!sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  test::BlockingCheckReports reports;
  ManualResetEvent never(false);
  const auto gs = graphics_->read();
  const unsigned device_line = std::source_location::current().line() + 1;
  gs->with_multithread_lock([&](ImmediateContext&) {
    gs->with_multithread_lock(
        [&](ImmediateContext&) { static_cast<void>(never.wait_timeout(Duration::from_millis(1))); });
  });
  const auto made = reports.take();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].find("Blocking call (wait)"), std::string::npos) << made[0];
  EXPECT_NE(made[0].find("guard taken at [vxk/tests/gui/graphics_test.cpp, line " + std::to_string(device_line) +
                         "] is held (and 1 more)"),
            std::string::npos)
      << made[0];

  // Another thread's device work waits until the GL thread lets the lock go.
  std::atomic<bool> entered{false};
  std::thread other;
  gs->with_multithread_lock([&](ImmediateContext&) {
    other = std::thread([&] { gs->with_multithread_lock([&](ImmediateContext&) { entered = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered.load());
  });
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_TRUE(reports.take().empty());
}

TEST_F(Graphics, OnX11TheDeviceDrawsThroughAConnectionOfItsOwn) {
  // On the window thread's connection, the present's round trips took key presses off the socket while that
  // thread slept on it (bench_vxk_window_input_delivery measures the delay).
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  const auto& gl = graphics_->read()->gl();
  ASSERT_TRUE(gl->has_own_connection());
  EXPECT_TRUE(gl->can_share_contexts());
  // Presents go through it, and a context shared with the device's is made and used on another thread.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GraphicsSystem::wait_for_frame_latency(*graphics_));
    vxk::graphics::GraphicsSystem::present(*graphics_);
  }
  auto shared = gl->create_shared_context();
  ASSERT_TRUE(shared) << shared.error().to_string();
  std::thread([&] {
    EXPECT_TRUE(gl->make_shared_context_current(*shared));
    EXPECT_TRUE(gl->make_shared_context_current(nullptr));
  }).join();
  gl->release_shared_context(*shared);
}

TEST_F(Graphics, TexturesFromImagesAndWorkerThreads) {
  // A 2 × 1 PNG written by Cairo: straight red and half-transparent green.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
  auto* data = cairo_image_surface_get_data(s);
  const std::uint8_t px[8] = {0, 0, 255, 255, 0, 128, 0, 128};
  std::copy(px, px + 8, data);
  cairo_surface_mark_dirty(s);
  const auto path = std::filesystem::path(::testing::TempDir()) / "texture_test.png";
  ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);

  TextureDesc desc;
  auto t = Texture2D::from_file(*graphics_, path, &desc);
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->size, (SizeF{2, 1}));
  EXPECT_EQ(desc.width, 2u);
  EXPECT_FALSE(Texture2D::from_file(*graphics_, path.string() + ".missing"));
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(Texture2D::from_file_bytes(*graphics_, junk));

  // Width 0 becomes 1; height 0 fails.
  TextureDesc d;
  d.height = 4;
  auto narrow = Texture2D::create(*graphics_, d);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->size, (SizeF{1, 4}));
  d.width = 4;
  d.height = 0;
  EXPECT_EQ(Texture2D::create(*graphics_, d).error().code(), hresult::E_INVALIDARG);

  // Made on another thread, uploaded when first drawn here.
  std::optional<Result<Texture2D>> made;
  std::thread worker([&] { made = Texture2D::from_file(*graphics_, path); });
  worker.join();
  ASSERT_TRUE(made && *made);
  Texture2D& w = **made;
  w.transform.value = Matrix4x4::scaling(10.0f, 10.0f, 1.0f);
  SamplerDesc point = DefaultTexture2DResources::sampler_desc();
  point.filter = Filter::MinMagMipPoint;
  w.sampler_state = *graphics_->read()->device()->create_sampler_state(point);
  ASSERT_TRUE(w.draw(*graphics_));
  auto copy = w.clone();
  EXPECT_TRUE(copy.vertices.empty());
  EXPECT_EQ(copy.texture, w.texture);
  read_back();
  EXPECT_EQ(at(955, 540).r, 255);
  EXPECT_NEAR(at(965, 540).g, 128, 1);  // premultiplied green over black
  EXPECT_EQ(at(965, 540).r, 0);
}

TEST_F(Graphics, APictureDecodedAheadKnowsWhatItHoldsAsOneDecodedWhenMade) {
  // 200 × 120, transparent but for a band and a block: both textures skip the same transparent texels.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.2, 0.6, 1.0, 0.5);
  cairo_rectangle(cr, 10, 20, 180, 8);
  cairo_rectangle(cr, 120, 70, 40, 40);
  cairo_fill(cr);
  cairo_destroy(cr);
  const auto path = std::filesystem::path(::testing::TempDir()) / ("ahead_" + std::to_string(::getpid()) + ".png");
  ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  std::vector<std::uint8_t> png;
  {
    std::ifstream in(path, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);

  auto decoded_now = Texture2D::from_file_bytes(*graphics_, png);
  prefetch_picture(png);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!prefetched_picture_ready(png) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto picture = decoded_picture(png);
  ASSERT_NE(picture, nullptr);
  auto decoded_ahead = Texture2D::from_image(*graphics_, picture);
  ASSERT_TRUE(decoded_now && decoded_ahead);
  GpuTexture& now = *decoded_now->texture;
  GpuTexture& ahead = *decoded_ahead->texture;
  ASSERT_NE(now.ensure(), 0u);
  ASSERT_NE(ahead.ensure(), 0u);
  EXPECT_FALSE(ahead.opaque());
  EXPECT_EQ(ahead.content_bounds(), (RectI{10, 20, 190, 110}));
  EXPECT_FALSE(ahead.content_pieces().empty());
  EXPECT_EQ(ahead.content_bounds(), now.content_bounds());
  EXPECT_EQ(ahead.content_pieces(), now.content_pieces());
  ASSERT_TRUE(decoded_ahead->draw(*graphics_));
  read_back();
  EXPECT_GT(at(960 - 100 + 130, 540 - 60 + 80).b, 100) << "the block is drawn";
}

// A 4 × 3 PNG built into this test's program, as the program's pictures are (its first column transparent).
constexpr std::uint8_t kBuiltInPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb4, 0xf4, 0xae, 0xc6, 0x00,
    0x00, 0x00, 0x2a, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x15, 0xc8, 0x31, 0x01, 0x00, 0x30, 0x0c, 0xc3,
    0x30, 0xc3, 0x19, 0x88, 0x80, 0x18, 0x9c, 0x40, 0x2c, 0xab, 0xd5, 0x3b, 0xf4, 0x08, 0x18, 0x0e, 0xf3,
    0xae, 0x2a, 0x88, 0x11, 0x43, 0xcd, 0x8f, 0x1a, 0x35, 0x54, 0x2d, 0x1b, 0xbb, 0x17, 0xf8, 0xae, 0xca,
    0x83, 0x56, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(Graphics, ABuiltInPictureLoadedSeveralTimesIsDecodedOnceAndItsTexturesHoldTheSamePixels) {
  int own = 0, other = 0;
  set_own_decode_hook([&](std::span<const std::uint8_t> bytes) { ++(bytes.data() == kBuiltInPng ? own : other); });
  std::vector<Texture2D> loads;
  for (int i = 0; i < 3; ++i) {
    auto t = Texture2D::from_file_bytes(*graphics_, kBuiltInPng);
    ASSERT_TRUE(t) << i;
    loads.push_back(std::move(*t));
  }
  // The same bytes on the heap are not known by where they lie: decoded at every load, never through the cache.
  const std::vector<std::uint8_t> copy(std::begin(kBuiltInPng), std::end(kBuiltInPng));
  ASSERT_TRUE(Texture2D::from_file_bytes(*graphics_, copy));
  set_own_decode_hook({});
  EXPECT_EQ(own, 1);
  EXPECT_EQ(other, 1);
  ASSERT_NE(decoded_picture(kBuiltInPng), nullptr);
  EXPECT_EQ(decoded_picture(copy), nullptr);
  for (auto& t : loads) {
    EXPECT_EQ(t.size, (SizeF{4, 3}));
    ASSERT_NE(t.texture->ensure(), 0u);
    EXPECT_FALSE(t.texture->opaque());
    EXPECT_EQ(t.texture->content_bounds(), (RectI{1, 0, 4, 3})) << "the transparent column is known";
  }
}

TEST_F(Graphics, ComposedFrameForPeople) {
  auto gs = graphics_->read();
  gs->reset_draw_context();
  gs->with_multithread_lock([&](ImmediateContext& c) {
    back_buffer()->clear(*gs, c, std::array<float, 4>{0.05f, 0.05f, 0.12f, 1});
  });
  auto panel = solid(600, 300, {200, 120, 40, 200});
  const TextureDrawParam params[] = {
      {Matrix4x4::rotation_z(0.2f) * Matrix4x4::translation(-400, 150, 0), std::nullopt, std::nullopt},
      {Matrix4x4::translation(400, -150, 0), 0.6f, std::nullopt},
  };
  ASSERT_TRUE(panel.draw_batch_locked(params, *gs));
  Canvas& canvas = *gs->canvas();
  canvas.begin_draw();
  canvas.set_antialias_mode(AntialiasMode::PerPrimitive);
  auto glow = *canvas.create_radial_gradient_brush({960, 540}, {}, 300, 300,
                                                   {{0.0f, {1, 1, 0.6f, 0.9f}}, {1.0f, {1, 0.4f, 0, 0}}});
  canvas.fill_ellipse({{960, 540}, 300, 300}, *glow);
  Factory2D factory;
  auto ring = *factory.combine(*factory.create_ellipse_geometry({{960, 540}, 200, 200}),
                               *factory.create_ellipse_geometry({{960, 540}, 160, 160}), CombineMode::Exclude);
  Brush white;
  white.color = {1, 1, 1, 1};
  canvas.fill_geometry(*ring, white);
  ASSERT_TRUE(canvas.end_draw());
  auto p = back_buffer()->read_pixels(*gs);
  ASSERT_TRUE(p);
  pixels_ = std::move(*p);
  std::printf("composed frame: %s\n", write_png("graphics_composed_frame.png").c_str());
}

// After dispose every operation but is_disposed stops the program (its own window and system: the shared
// one above stays usable).
TEST(GraphicsDisposed, OperationsStop) {
  SDL_Window* w = open_window();
  ASSERT_NE(w, nullptr);
  const auto handle = core::register_window(w);
  auto gs = GraphicsSystem::create(handle, 1920.0f, 1080.0f, false, 2);
  ASSERT_TRUE(gs) << gs.error().to_string();
  EXPECT_EQ(gs->swap_chain().buffer_count, 3u);
  EXPECT_FALSE(gs->swap_chain().use_waitable_swapchain);
  gs->dispose();
  EXPECT_TRUE(gs->is_disposed());
  EXPECT_DEATH(gs->present(), "既に dispose されているぞ");
  EXPECT_DEATH(gs->dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(gs->back_buffer()), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(gs->wait_for_frame_latency()), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(gs->measure_present_latency()), "既に dispose されているぞ");
  core::unregister_window(handle);
  SDL_DestroyWindow(w);
}

}  // namespace
