/*
 * Reads the back buffer into memory and wraps the pixels in a new Bitmap. Only the read-back holds
 * the multithread lock; the bitmap is built afterwards from that copy, so later drawing to the
 * back buffer does not change it.
 */
#include "graphics/screen_capture.hpp"

#include "core/log.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/graphics_system.hpp"

namespace vxk::graphics {

Result<Bitmap> capture_screen(const GraphicsSystem& graphics) {
  auto back_buffer = upgrade_weak_or_panic(graphics.back_buffer());
  // Checked before the read-back because the canvas is dereferenced for its DPI further down.
  if (!graphics.canvas()) panic("バグ: ID2D1DeviceContext が None だぞ！");
  const TextureDesc desc = graphics.swap_chain().back_buffer_desc;
  auto pixels = graphics.with_multithread_lock([&](ImmediateContext& context) -> Result<std::vector<std::uint8_t>> {
    if (!context.gl().on_gl_thread()) {
      Error err(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは読み出せません。");
      log::error("vxk::graphics::screen_capture", "glReadPixels: {}", err);
      return fail(std::move(err));
    }
    const GLuint fbo = back_buffer->render_target->ensure();
    if (fbo == 0) {
      Error err(hresult::E_FAIL, "フレームバッファが不完全です。");
      log::error("vxk::graphics::screen_capture", "glReadPixels: {}", err);
      return fail(std::move(err));
    }
    return read_framebuffer(fbo, 0, 0, desc.width, desc.height);
  });
  if (!pixels) return fail(pixels.error());
  Bitmap b;
  // Width and height must be the ones used for the read-back, or the rows would not line up.
  b.bitmap = CanvasBitmap::from_pixels(desc.width, desc.height, std::move(*pixels), true, graphics.canvas()->get_dpi());
  // Taken from the bitmap, not from `desc`: 1920 pixels at 144 DPI are 1280 units wide.
  b.size = b.bitmap->size();
  b.opacity = 1.0f;
  b.interpolation_mode = InterpolationMode::Linear;
  b.primitive_blend = PrimitiveBlend::SourceOver;
  b.round_to_pixels = true;
  return b;
}

}  // namespace vxk::graphics
