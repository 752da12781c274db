#include "graphics/image_decode.hpp"

#include <stb_image.h>

#include <limits>

#include "core/log.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::texture2d";
// The largest side a texture may have: a picture announcing more is refused before it is decoded.
constexpr std::uint32_t kMaxTextureSide = 16384;

/// Straight RGBA → premultiplied BGRA, in place.
void premultiply_to_bgra(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const std::uint32_t a = p[3];
    const std::uint32_t r = p[0];
    const std::uint32_t g = p[1];
    const std::uint32_t b = p[2];
    p[0] = static_cast<std::uint8_t>((b * a + 127) / 255);
    p[1] = static_cast<std::uint8_t>((g * a + 127) / 255);
    p[2] = static_cast<std::uint8_t>((r * a + 127) / 255);
  }
}

}  // namespace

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
