/*
 * Builds the two kinds of canvas bitmap, one over a weakly held render target and one owning CPU
 * pixels, and derives the device-independent size of both from the pixel size and the DPI.
 */
#include "graphics/canvas_bitmap.hpp"

#include <algorithm>

namespace vxk::graphics {

std::shared_ptr<CanvasBitmap> CanvasBitmap::for_render_target(std::weak_ptr<GpuRenderTarget> target, SizeF size,
                                                              SizeF dpi) {
  auto b = std::make_shared<CanvasBitmap>();
  b->render_target_ = std::move(target);
  // Negative sizes become 0 and fractions are cut, so 99.9 gives 99; `size_` below keeps the
  // fraction.
  b->pixel_width_ = static_cast<std::uint32_t>(std::max(0.0f, size.width));
  b->pixel_height_ = static_cast<std::uint32_t>(std::max(0.0f, size.height));
  b->dpi_ = dpi;
  b->size_ = {size.width * 96.0f / dpi.width, size.height * 96.0f / dpi.height};
  return b;
}

std::shared_ptr<CanvasBitmap> CanvasBitmap::from_pixels(std::uint32_t width, std::uint32_t height,
                                                        std::vector<std::uint8_t> bgra, bool ignore_alpha, SizeF dpi) {
  auto b = std::make_shared<CanvasBitmap>();
  // Forces four bytes per pixel: a short buffer is padded with zeros, a long one is cut.
  bgra.resize(std::size_t{width} * height * 4);
  b->pixels_ = std::move(bgra);
  b->pixel_width_ = width;
  b->pixel_height_ = height;
  b->dpi_ = dpi;
  b->ignore_alpha_ = ignore_alpha;
  b->size_ = {static_cast<float>(width) * 96.0f / dpi.width, static_cast<float>(height) * 96.0f / dpi.height};
  return b;
}

std::shared_ptr<CanvasBitmap> CanvasBitmap::create_image(std::uint32_t width, std::uint32_t height) {
  return from_pixels(width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), false,
                     {96.0f, 96.0f});
}

}  // namespace vxk::graphics
