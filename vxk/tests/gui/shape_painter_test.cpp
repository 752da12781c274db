// Shapes filled on a real GL context (Xvfb, Mesa): where they land, antialiased edges, one blend per pixel where
// the parts of a shape overlap, gradients in linear light, and agreement with the outline's own distances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "graphics/graphics_system.hpp"
#include "graphics/shape_painter.hpp"
#include "support/graphics_fixture.hpp"

namespace {

using namespace vxk;
using namespace vxk::graphics;

class ShapePainting : public test::GraphicsFixture {
 protected:
  void fill(std::initializer_list<ShapeFill> shapes) {
    const auto gs = graphics_->read();
    if (!painter_) painter_ = std::make_unique<ShapePainter>(*gs);
    const std::vector<ShapeFill> list(shapes);
    ASSERT_TRUE(painter_->fill(*gs, *back_buffer(), list));
  }
  static ShapeFill solid(const ShapeOutline& outline, Matrix3x2F transform, ColorF color, float opacity = 1.0f) {
    ShapeFill s;
    s.outline = &outline;
    s.transform = transform;
    s.color = color;
    s.opacity = opacity;
    return s;
  }

  std::unique_ptr<ShapePainter> painter_;
};

TEST_F(ShapePainting, ARingLandsWhereItsTransformPutsItWithSoftEdges) {
  ShapeOutline ring;
  ring.rings.push_back({{0, 0}, 85, 100});
  fill({solid(ring, Matrix3x2F::scale(2, 2) * Matrix3x2F::translation(960, 540), {1, 1, 1, 1})});
  read_back();
  EXPECT_EQ(at(960, 540).g, 0) << "the hole";
  EXPECT_EQ(at(960 + 185, 540).g, 255) << "the band, 170 to 200 px out";
  EXPECT_EQ(at(960, 540 - 185).g, 255);
  EXPECT_EQ(at(960 + 202, 540).g, 0);
  EXPECT_EQ(at(960 - 168, 540).g, 0);
  // Along a diagonal the edge passes through pixels: some are partly covered.
  int partial = 0;
  for (int k = 135; k <= 145; ++k) {
    const int g = at(960 + k, 540 + k).g;
    partial += g > 10 && g < 245 ? 1 : 0;
  }
  EXPECT_GE(partial, 1);
  std::printf("ring: %s\n", write_png("shape_painter_ring.png").c_str());
}

TEST_F(ShapePainting, OverlappingPartsAreBlendedOnceAndTheOutlineAgreesWithThePixels) {
  ShapeOutline beaded;
  beaded.rings.push_back({{0, 0}, 90, 100});
  beaded.rings.push_back({{0, 95}, 0, 20});
  fill({solid(beaded, Matrix3x2F::translation(960.5f, 540.5f), {1, 1, 1, 1}, 0.5f)});
  read_back();
  const int ring_only = at(960, 540 - 95).g;
  EXPECT_NEAR(ring_only, 128, 2);
  EXPECT_NEAR(at(960, 540 + 95).g, ring_only, 1) << "disc over ring";
  EXPECT_NEAR(at(960, 540 + 112).g, ring_only, 1) << "disc alone";
  EXPECT_NEAR(at(960, 540 + 80).g, ring_only, 1) << "disc over the hole";
  // Pixels well inside or outside read as the outline's distance says.
  for (int y = 400; y < 680; y += 7) {
    for (int x = 820; x < 1100; x += 7) {
      const float d = beaded.distance({static_cast<float>(x - 960), static_cast<float>(y - 540)});
      if (std::abs(d) < 1.0f) continue;
      EXPECT_EQ(at(x, y).g > 64, d < 0.0f) << x << ", " << y;
    }
  }
}

TEST_F(ShapePainting, PolygonsAndGradientsInLinearLight) {
  ShapeOutline square;
  square.polygon = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
  ShapeFill fill_ = solid(square, Matrix3x2F::translation(960.5f, 540.5f), {});
  fill_.gradient = RadialFill{{960.5f, 540.5f}, 100, 50, {1, 0, 0, 1}, {0, 0, 1, 1}};
  fill({fill_});
  read_back();
  EXPECT_GT(at(960, 540).r, 250);
  EXPECT_LT(at(960, 540).b, 5);
  // Half way out horizontally (50 px of 100) and vertically (25 of 50): each channel at half its linear light,
  // 188 when written back.
  for (const auto& [x, y] : {std::pair{960 + 50, 540}, std::pair{960, 540 + 25}}) {
    EXPECT_NEAR(at(x, y).r, 188, 3) << x << ", " << y;
    EXPECT_NEAR(at(x, y).b, 188, 3) << x << ", " << y;
  }
  EXPECT_LT(at(960, 540 + 80).r, 5) << "beyond the radius the outer colour";
  EXPECT_GT(at(960, 540 + 80).b, 250);
  EXPECT_EQ(at(960 + 102, 540).b, 0) << "outside the polygon";
}

TEST_F(ShapePainting, TargetRowsAndShapeYBothRunDownwards) {
  // A triangle pointing down, high on the target, with its gradient's centre at its tip: a flip of either axis
  // shows as light where the picture has none.
  ShapeOutline arrow;
  arrow.polygon = {{-60, -40}, {60, -40}, {0, 60}};
  ShapeFill fill_ = solid(arrow, Matrix3x2F::translation(400.5f, 200.5f), {});
  fill_.gradient = RadialFill{{400.5f, 260.5f}, 100, 100, {1, 0, 0, 1}, {0, 0, 1, 1}};
  fill({fill_});
  read_back();
  EXPECT_GT(at(400, 250).r, 200) << "near the tip, below the shape's origin";
  EXPECT_GT(at(350, 165).b, 150) << "the wide edge, above it";
  EXPECT_EQ(at(400, 880).r, 0) << "nothing mirrored low on the target";
  EXPECT_EQ(at(400, 880).b, 0);
  EXPECT_EQ(at(440, 245).b, 0) << "beside the tip, outside";
}

TEST_F(ShapePainting, ShapesFarLargerThanTheTargetFillAsTheirOutlinesSay) {
  // Two grown, turned shapes over the whole target, one with a gradient, as a transition's last frames show
  // them: every pixel clear of the edges reads as its outline says, the first shape's colour under the second's.
  ShapeOutline star;
  star.polygon = {{274, -274}, {90, -6}, {193, 185}, {6, 80}, {-267, 265}, {-85, 3}, {-183, -193}, {-9, -87}};
  ShapeOutline ring;
  ring.rings.push_back({{0, 0}, 85, 100});
  ring.rings.push_back({{98, 0}, 0, 12});
  const Matrix3x2F star_at =
      Matrix3x2F::scale(7.3f, 7.3f) * Matrix3x2F::rotation(17.0f) * Matrix3x2F::translation(960.0f, 540.0f);
  const Matrix3x2F ring_at =
      Matrix3x2F::scale(6.1f, 6.1f) * Matrix3x2F::rotation(-40.0f) * Matrix3x2F::translation(900.0f, 600.0f);
  ShapeFill gradient = solid(star, star_at, {});
  gradient.gradient = RadialFill{{960.0f, 540.0f}, 2000, 2000, {1, 0, 0, 1}, {0, 0, 1, 1}};
  fill({gradient, solid(ring, ring_at, {0, 1, 0, 1}, 0.5f)});
  read_back();
  const auto local = [](const Matrix3x2F& m, float x, float y) {
    const float det = m.m11 * m.m22 - m.m12 * m.m21;
    const float px = x - m.dx;
    const float py = y - m.dy;
    return Point2F{(m.m22 * px - m.m21 * py) / det, (m.m11 * py - m.m12 * px) / det};
  };
  for (int y = 0; y < 1080; y += 9) {
    for (int x = 0; x < 1920; x += 9) {
      const float cx = static_cast<float>(x) + 0.5f;
      const float cy = static_cast<float>(y) + 0.5f;
      const float in_star = star.distance(local(star_at, cx, cy)) * 7.3f;
      const float in_ring = ring.distance(local(ring_at, cx, cy)) * 6.1f;
      if (std::abs(in_star) < 1.0f || std::abs(in_ring) < 1.0f) continue;
      const auto p = at(x, y);
      EXPECT_EQ(p.r + p.b > 100, in_star < 0.0f) << x << ", " << y;
      EXPECT_EQ(p.g > 100, in_ring < 0.0f) << x << ", " << y;
    }
  }
  std::printf("large shapes: %s\n", write_png("shape_painter_large.png").c_str());
}

TEST_F(ShapePainting, EveryPixelWellInsideIsFilledOnceAndNothingOutside) {
  // Shapes off the target's pixel grid over a grey ground: see-through (blended once, no pixel missed or drawn twice
  // where the pieces of the inside meet) and opaque (the fill itself). A turned square; a stretched, turned ring
  // with discs over its band and its hole (circles become ellipses on the target); a polygon and rings together.
  ShapeOutline square;
  square.polygon = {{-300, -300}, {300, -300}, {300, 300}, {-300, 300}};
  ShapeOutline beaded;
  beaded.rings = {{{0, 0}, 80, 100}, {{0, 90}, 0, 25}, {{40, 0}, 0, 30}, {{-95, -10}, 0, 8}};
  ShapeOutline mixed;
  mixed.polygon = {{-150, -40}, {150, -40}, {0, 200}};
  mixed.rings = {{{0, -40}, 60, 120}, {{0, 200}, 0, 50}};
  struct Case {
    const char* name;
    const ShapeOutline* outline;
    Matrix3x2F at;
  };
  const Case cases[] = {
      {"turned square", &square,
       Matrix3x2F::scale(1.37f, 1.37f) * Matrix3x2F::rotation(20.0f) * Matrix3x2F::translation(901.3f, 517.8f)},
      {"stretched ring", &beaded,
       Matrix3x2F::scale(3.1f, 1.7f) * Matrix3x2F::rotation(-33.0f) * Matrix3x2F::translation(960.4f, 540.7f)},
      {"polygon and rings", &mixed,
       Matrix3x2F::scale(2.3f, 2.3f) * Matrix3x2F::rotation(71.0f) * Matrix3x2F::translation(870.6f, 560.2f)},
  };
  ShapeOutline ground;
  ground.polygon = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
  for (const Case& c : cases) {
    const Matrix3x2F& m = c.at;
    const float det = m.m11 * m.m22 - m.m12 * m.m21;
    // The distance in target pixels as the GPU takes it: in the shape's units, times the square root of the scale.
    const auto distance = [&](float x, float y) {
      const float px = x - m.dx;
      const float py = y - m.dy;
      return c.outline->distance({(m.m22 * px - m.m21 * py) / det, (m.m11 * py - m.m12 * px) / det}) *
             std::sqrt(std::abs(det));
    };
    for (const float opacity : {0.5f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << c.name << ", opacity " << opacity);
      back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
      fill({solid(ground, Matrix3x2F::identity(), {0.5f, 0.5f, 0.5f, 1.0f}),
            solid(*c.outline, m, {0.2f, 0.6f, 1.0f, 1.0f}, opacity)});
      read_back();
      const auto grey = at(5, 5);
      std::optional<test::Bgra> inside;
      int wrong_inside = 0, wrong_outside = 0, inside_pixels = 0;
      for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
          const float d = distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          const auto p = at(x, y);
          if (d < -1.5f) {
            if (!inside) inside = p;
            ++inside_pixels;
            wrong_inside += p.r != inside->r || p.g != inside->g || p.b != inside->b ? 1 : 0;
          }
          if (d > 1.5f) wrong_outside += p.r != grey.r || p.g != grey.g || p.b != grey.b ? 1 : 0;
        }
      }
      ASSERT_TRUE(inside);
      EXPECT_GT(inside_pixels, 20000);
      EXPECT_NEAR(inside->g, opacity == 1.0f ? 153 : 141, 1);
      EXPECT_EQ(wrong_inside, 0);
      EXPECT_EQ(wrong_outside, 0);
    }
  }
}

TEST_F(ShapePainting, PreparingTouchesNoPixelAndFillsStillLand) {
  back_buffer()->clear(*graphics_, std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f});
  read_back();
  const std::vector<std::uint8_t> before = pixels_;
  {
    const auto gs = graphics_->read();
    painter_ = std::make_unique<ShapePainter>(*gs);
    ASSERT_TRUE(painter_->prepare(*gs, *back_buffer()));
    ASSERT_TRUE(painter_->prepare(*gs, *back_buffer()));
  }
  read_back();
  EXPECT_TRUE(pixels_ == before);
  ShapeOutline disc;
  disc.rings.push_back({{0, 0}, 0, 50});
  fill({solid(disc, Matrix3x2F::translation(300, 300), {1, 1, 1, 1})});
  read_back();
  EXPECT_EQ(at(300, 300).g, 255);
  EXPECT_EQ(at(300, 300 + 60).g, before[(360 * 1920 + 300) * 4 + 1]);
}

}  // namespace
