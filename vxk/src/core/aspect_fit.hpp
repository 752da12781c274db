#pragma once
// Fitting a picture of one shape into an area of another: the window's first size and the picture's place
// in a window of any shape.
#include <cstdint>

namespace vxk::core {

/// A rectangle in window pixels (x, y: top-left corner).
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

/// The largest rectangle of the aspect `aspect_width`:`aspect_height` inside `width` × `height`, centred
/// (bars above and below or left and right where the shapes differ). Empty when any size is not positive.
constexpr PixelRect fit_aspect(std::int32_t width, std::int32_t height, std::int32_t aspect_width,
                               std::int32_t aspect_height) {
  if (width <= 0 || height <= 0 || aspect_width <= 0 || aspect_height <= 0) return {};
  // Exact in 64 bits: the wider shape is bounded by the height, the taller by the width.
  const std::int64_t by_height = std::int64_t{height} * aspect_width / aspect_height;
  PixelRect r;
  if (by_height <= width) {
    r.width = static_cast<std::int32_t>(by_height);
    r.height = height;
  } else {
    r.width = width;
    r.height = static_cast<std::int32_t>(std::int64_t{width} * aspect_height / aspect_width);
  }
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

}  // namespace vxk::core
