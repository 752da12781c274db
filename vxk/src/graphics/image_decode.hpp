#pragma once
// Image files held in memory (PNG, JPEG, BMP, TGA, GIF's first frame) decoded into premultiplied BGRA pixels,
// as textures hold them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/picture_memory.hpp>
#include <vxk/src/graphics/pixel_contents.hpp>

namespace vxk::graphics {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// Premultiplied BGRA, top row first, rows packed.
  PictureBytes bgra;
  /// What the pixels hold, when the decoding thread found it too (the texture made of them then need not).
  std::optional<PixelContents> contents;
};

/// The decoded image; an error (logged) when no decoder takes the bytes.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

/// Straight-alpha BGRA rows → premultiplied BGRA, in place (`stride` bytes from one row to the next).
void premultiply_bgra(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t stride);

}  // namespace vxk::graphics
