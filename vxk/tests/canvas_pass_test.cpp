// A canvas pass into an image target: whichever way the pass's scope is left, drawing has ended, what was
// drawn is in the target and the canvas points at its earlier target again.
#include <gtest/gtest.h>

#include "graphics/canvas.hpp"
#include "graphics/canvas_pass.hpp"

namespace {

using namespace vxk::graphics;

/// Draws a red square into `target` and leaves the pass early, as a draw does on a failure.
vxk::Result<void> draw_and_fail(Canvas& canvas, const std::shared_ptr<CanvasBitmap>& target) {
  CanvasPass pass(canvas, target);
  auto red = canvas.create_solid_color_brush({1.0f, 0.0f, 0.0f, 1.0f});
  canvas.fill_rectangle({0.0f, 0.0f, 4.0f, 4.0f}, **red);
  return vxk::fail("geometry");
}

TEST(CanvasPass, EndsThePassAndRestoresTheTargetOnEveryPath) {
  Canvas canvas;
  const auto before = CanvasBitmap::create_image(8, 8);
  const auto target = CanvasBitmap::create_image(8, 8);
  canvas.set_target(before);

  EXPECT_FALSE(draw_and_fail(canvas, target).has_value());
  EXPECT_FALSE(canvas.is_drawing());
  EXPECT_EQ(canvas.get_target(), before);
  // Premultiplied BGRA: the square is in the pass's target, nothing in the earlier one.
  EXPECT_EQ(target->pixels()[2], 255);
  EXPECT_EQ(target->pixels()[3], 255);
  EXPECT_EQ(before->pixels()[3], 0);

  {
    CanvasPass pass(canvas, target);
    EXPECT_TRUE(canvas.is_drawing());
    EXPECT_EQ(canvas.get_target(), target);
    EXPECT_TRUE(pass.end().has_value());
    EXPECT_FALSE(canvas.is_drawing());
    EXPECT_EQ(canvas.get_target(), before);
    EXPECT_TRUE(pass.end().has_value()) << "a second end does nothing";
  }
  EXPECT_FALSE(canvas.is_drawing());
}

}  // namespace
