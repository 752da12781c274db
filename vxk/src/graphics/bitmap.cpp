/*
 * Places a bitmap from its position, scale and source, and draws it in a begin/end pair of its own
 * on the canvas given or, failing that, the graphics system's.
 */
#include "graphics/bitmap.hpp"

#include <cmath>

#include "core/log.hpp"
#include "graphics/graphics_system.hpp"

namespace vxk::graphics {

// Scaling applies to the source's extent, not its offset: position.x 10.5, source 20 to 50 and
// scale 2 give 10.5 to 70.5, or 11 to 71 when rounded.
RectF Bitmap::destination() const {
  const RectF src = source.value_or(RectF{0.0f, 0.0f, size.width, size.height});
  RectF dst{position.x, position.y, position.x + (src.right - src.left) * scale.x,
            position.y + (src.bottom - src.top) * scale.y};
  if (round_to_pixels) {
    dst = {std::round(dst.left), std::round(dst.top), std::round(dst.right), std::round(dst.bottom)};
  }
  return dst;
}

Result<void> Bitmap::draw(const GraphicsSystem& graphics, Canvas* canvas) {
  // Runs before source and destination are read, so the callback may still change them; its
  // failure returns before the canvas is touched.
  if (before_draw) {
    if (auto r = before_draw(); !r) return r;
  }
  Canvas* dc = canvas ? canvas : graphics.canvas().get();
  if (!dc) panic("バグ: ID2D1DeviceContext が None だぞ！");
  const RectF src = source.value_or(RectF{0.0f, 0.0f, size.width, size.height});
  const RectF dst = destination();
  const PrimitiveBlend remembered = dc->get_primitive_blend();
  dc->set_primitive_blend(primitive_blend);
  dc->begin_draw();
  if (layer) dc->push_layer(*layer);
  if (bitmap) dc->draw_bitmap(*bitmap, dst, opacity, interpolation_mode, src, &perspective_transform);
  if (layer) dc->pop_layer();
  dc->set_primitive_blend(remembered);
  std::uint64_t tag1 = 0;
  std::uint64_t tag2 = 0;
  if (auto r = dc->end_draw(&tag1, &tag2); !r) {
    log::error("vxk::graphics::bitmap", "Canvas::end_draw: {}, tag1:{}, tag2:{}", r.error(), tag1, tag2);
    return r;
  }
  return {};
}

}  // namespace vxk::graphics
