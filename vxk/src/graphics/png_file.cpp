/*
 * Copies the caller's rows into a Cairo image surface and has Cairo encode it to the path,
 * returning a failed write as an error.
 */
#include "graphics/png_file.hpp"

#include <cairo.h>

#include <cstring>
#include <vector>

namespace vxk::graphics {

Result<void> write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> bgra, std::uint32_t stride) {
  // The last row needs only its pixels, not a full stride: 10 × 3 pixels at stride 64 need 64 * 2
  // + 40 = 168 bytes. Zero height is tested first because `height - 1` would wrap.
  if (width == 0 || height == 0 || bgra.size() < std::size_t{stride} * (height - 1) + std::size_t{width} * 4) {
    return fail(hresult::E_INVALIDARG, "write_png: the pixels do not cover the picture");
  }
  // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines: the same layout.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  const int out_stride = cairo_image_surface_get_stride(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Cairo chooses its own row length, so rows are copied one at a time.
    std::memcpy(out + static_cast<std::size_t>(y) * static_cast<std::size_t>(out_stride),
                bgra.data() + std::size_t{y} * stride, std::size_t{width} * 4);
  }
  // Cairo must be told that its pixels were written directly.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return fail(hresult::E_FAIL, std::string("cairo_surface_write_to_png: ") + cairo_status_to_string(status));
  }
  return {};
}

}  // namespace vxk::graphics
