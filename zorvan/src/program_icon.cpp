#include "program_icon.hpp"

#include <vxk/graphics/canvas.hpp>

namespace zorvan {

vxk::core::WindowIcon program_icon() {
  using namespace vxk::graphics;
  constexpr std::uint32_t kSize = 64;
  auto image = CanvasBitmap::create_image(kSize, kSize);
  Canvas canvas;
  canvas.set_target(image);
  canvas.begin_draw();
  canvas.set_antialias_mode(AntialiasMode::PerPrimitive);
  Brush shell;
  shell.color = {0.80f, 0.12f, 0.16f, 1.0f};
  Brush head;
  head.color = {0.96f, 0.94f, 0.90f, 1.0f};
  Brush rim;
  rim.color = {0.75f, 0.75f, 0.78f, 1.0f};
  Brush stick;
  stick.color = {0.55f, 0.36f, 0.18f, 1.0f};
  // Shell seen from above at a slant, then the head, its rim, and two crossed sticks.
  canvas.fill_rectangle({8.0f, 30.0f, 56.0f, 50.0f}, shell);
  canvas.fill_ellipse({{32.0f, 50.0f}, 24.0f, 9.0f}, shell);
  canvas.fill_ellipse({{32.0f, 30.0f}, 24.0f, 9.0f}, head);
  canvas.draw_ellipse({{32.0f, 30.0f}, 24.0f, 9.0f}, rim, 3.0f);
  StrokeStyle round{CapStyle::Round, CapStyle::Round, LineJoin::Round, 10.0f};
  canvas.draw_line({10.0f, 6.0f}, {36.0f, 26.0f}, stick, 4.0f, &round);
  canvas.draw_line({54.0f, 6.0f}, {28.0f, 26.0f}, stick, 4.0f, &round);
  static_cast<void>(canvas.end_draw());
  return vxk::core::WindowIcon{kSize, kSize, image->pixels()};
}

}  // namespace zorvan
