/*
 * Moves pictures between a Cairo image in memory and a GPU render target, in both directions.
 * Going up, the changed rectangle is copied into a kept texture of the target's size and drawn
 * from there under a scissor. Coming back, the target's pixels are read and painted beneath the
 * image. The texture is reused between calls until it is released or the target's size changes.
 */
#include "graphics/canvas_gpu_composite.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "graphics/gl_device.hpp"
#include "graphics/gpu_pipeline.hpp"
#include "graphics/gpu_render_target.hpp"

namespace vxk::graphics {

bool CanvasGpuComposite::composite(GpuRenderTarget& target, GpuPipeline& pipeline, cairo_surface_t* surface,
                                   const RectF& dirty, bool over) {
  const auto w = static_cast<std::int32_t>(target.width());
  const auto h = static_cast<std::int32_t>(target.height());
  // Rounds outward so that partly covered pixels are included, then clamps to the target: 10.2 to
  // 20.1 becomes 10 to 21. A rectangle wholly outside collapses to no size and is refused below.
  const std::int32_t x0 = std::clamp(static_cast<std::int32_t>(std::floor(dirty.left)), 0, w);
  const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(std::floor(dirty.top)), 0, h);
  const std::int32_t x1 = std::clamp(static_cast<std::int32_t>(std::ceil(dirty.right)), 0, w);
  const std::int32_t y1 = std::clamp(static_cast<std::int32_t>(std::ceil(dirty.bottom)), 0, h);
  if (x1 <= x0 || y1 <= y0) return false;
  if (pipeline.ensure().has_value() == false) return false;
  const GLuint fbo = target.ensure();
  // Zero names the default framebuffer, so going on would draw there instead of into the target.
  if (fbo == 0) return false;
  target.color()->forget_contents();
  if (upload_texture_ == 0 || upload_w_ != static_cast<std::uint32_t>(w) ||
      upload_h_ != static_cast<std::uint32_t>(h)) {
    if (upload_texture_ != 0) glDeleteTextures(1, &upload_texture_);
    glGenTextures(1, &upload_texture_);
    glBindTexture(GL_TEXTURE_2D, upload_texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Stored in upload order (see the textures' own uploads).
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    upload_w_ = static_cast<std::uint32_t>(w);
    upload_h_ = static_cast<std::uint32_t>(h);
  }
  glBindTexture(GL_TEXTURE_2D, upload_texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The row length counts pixels while Cairo's stride counts bytes, four to a pixel. Without it GL
  // would take the rows as only x1 - x0 pixels long and shear the picture.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(surface) / 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // With a stride of 1200, x0 = 5 and y0 = 2 start at byte 2 * 1200 + 5 * 4 = 2420.
  const std::size_t offset =
      static_cast<std::size_t>(y0) * static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) +
      static_cast<std::size_t>(x0) * 4;
  glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE, data + offset);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

  GLint previous_fbo = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glEnable(GL_SCISSOR_TEST);
  // Texels outside the uploaded rectangle are undefined or left from earlier calls, so the draw
  // must not reach them.
  glScissor(x0, y0, x1 - x0, y1 - y0);
  draw_fullscreen_texture(pipeline, upload_texture_, over, false);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
  return true;
}

bool CanvasGpuComposite::paint_target_below(GpuRenderTarget& target, cairo_surface_t* surface) {
  if (!target.color()->gl()->on_gl_thread()) return false;
  const GLuint fbo = target.ensure();
  if (fbo == 0) return false;
  auto pixels = read_framebuffer(fbo, 0, 0, target.width(), target.height());
  // Borrows the memory of `pixels` without copying it, so this surface has to be destroyed before
  // `pixels` goes out of scope.
  cairo_surface_t* below =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(target.width()),
                                          static_cast<int>(target.height()), static_cast<int>(target.width() * 4));
  cairo_t* c = cairo_create(surface);
  cairo_set_operator(c, CAIRO_OPERATOR_DEST_OVER);
  cairo_set_source_surface(c, below, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_destroy(below);
  return true;
}

void CanvasGpuComposite::release(GlDevice& gl) {
  if (upload_texture_ != 0) gl.release(GlDevice::Kind::Texture, upload_texture_);
  // Zero makes the next composite create a texture whatever size is remembered, and a second
  // release do nothing.
  upload_texture_ = 0;
}

}  // namespace vxk::graphics
