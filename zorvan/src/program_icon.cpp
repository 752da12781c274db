#include "program_icon.hpp"

#include <vxk/src/graphics/canvas.hpp>

namespace zorvan {

vxk::core::WindowIcon program_icon(std::uint32_t size) {
  using namespace vxk::graphics;
  // The design is laid out on 64 pixels; every coordinate and width is scaled to the asked size.
  const float s = static_cast<float>(size) / 64.0f;
  auto image = CanvasBitmap::create_image(size, size);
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
  canvas.fill_rectangle({8.0f * s, 30.0f * s, 56.0f * s, 50.0f * s}, shell);
  canvas.fill_ellipse({{32.0f * s, 50.0f * s}, 24.0f * s, 9.0f * s}, shell);
  canvas.fill_ellipse({{32.0f * s, 30.0f * s}, 24.0f * s, 9.0f * s}, head);
  canvas.draw_ellipse({{32.0f * s, 30.0f * s}, 24.0f * s, 9.0f * s}, rim, 3.0f * s);
  StrokeStyle round{CapStyle::Round, CapStyle::Round, LineJoin::Round, 10.0f};
  canvas.draw_line({10.0f * s, 6.0f * s}, {36.0f * s, 26.0f * s}, stick, 4.0f * s, &round);
  canvas.draw_line({54.0f * s, 6.0f * s}, {28.0f * s, 26.0f * s}, stick, 4.0f * s, &round);
  static_cast<void>(canvas.end_draw());
  return vxk::core::WindowIcon{size, size, image->pixels()};
}

}  // namespace zorvan
