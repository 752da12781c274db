#pragma once
// What a picture's texels hold, as drawing it uses it (opacity, where its content lies). Found from the
// pixels alone, so any thread can find it, and away from the locks that the texture is made under.
#include <cstdint>
#include <vector>

#include <vxk/graphics/device.hpp>

namespace vxk::graphics {

struct PixelContents {
  /// Every alpha is 255.
  bool opaque = false;
  /// The smallest rectangle holding every texel with a non-zero byte (empty when there is none).
  RectI bounds;
  /// The pieces quads over the picture must cover (`find_content_pieces`); empty for an opaque picture.
  std::vector<RectI> pieces;
  friend bool operator==(const PixelContents&, const PixelContents&) = default;
};

/// The contents of `width` × `height` tightly packed premultiplied BGRA texels.
PixelContents scan_contents(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height);

}  // namespace vxk::graphics
