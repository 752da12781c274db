#include "graphics/image_decode.hpp"

#include <stb_image.h>

#include <limits>

#include "core/log.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::texture2d";
// The largest side a texture may have: a picture announcing more is refused before it is decoded.
constexpr std::uint32_t kMaxTextureSide = 16384;

/// A straight channel times its alpha, rounded.
constexpr std::uint8_t times_alpha(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

/// Straight RGBA → premultiplied BGRA, in place.
void premultiply_to_bgra(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const std::uint32_t a = p[3];
    const std::uint32_t r = p[0];
    p[0] = times_alpha(p[2], a);
    p[1] = times_alpha(p[1], a);
    p[2] = times_alpha(r, a);
  }
}

}  // namespace

void premultiply_bgra(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* p = pixels + stride * y;
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const std::uint32_t a = p[3];
      if (a == 255) continue;
      p[0] = times_alpha(p[0], a);
      p[1] = times_alpha(p[1], a);
      p[2] = times_alpha(p[2], a);
    }
  }
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    Error err(hresult::E_INVALIDARG, "画像ファイルが大きすぎます。");
    log::error(kTarget, "stbi_load_from_memory: {}", err);
    return fail(std::move(err));
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  // The header is read first: a crafted picture must not make the decoder allocate for sides the device
  // would refuse anyway.
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) &&
      (static_cast<std::uint32_t>(w) > kMaxTextureSide || static_cast<std::uint32_t>(h) > kMaxTextureSide)) {
    Error err(hresult::E_INVALIDARG, fmt::format("テクスチャが大きすぎます。({}x{})", w, h));
    log::error(kTarget, "stbi_load_from_memory: {}", err);
    return fail(std::move(err));
  }
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) {
    // WINCODEC_ERR_COMPONENTNOTFOUND: no decoder takes these bytes.
    Error err(static_cast<HRESULT>(0x88982F50u), stbi_failure_reason() ? stbi_failure_reason() : "unknown image");
    log::error(kTarget, "stbi_load_from_memory: {}", err);
    return fail(std::move(err));
  }
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  const std::size_t n = std::size_t{image.width} * image.height;
  image.bgra.assign(data, data + n * 4);
  stbi_image_free(data);
  premultiply_to_bgra(image.bgra.data(), n);
  return image;
}

}  // namespace vxk::graphics
