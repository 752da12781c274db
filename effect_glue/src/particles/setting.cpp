/*
 * Turns blocks of memory into textures, models and curves. Each loader first makes a span of the
 * block and gives null when that is empty; then the bytes go to the device or are copied into the
 * new object.
 */
#include "particles/setting.hpp"

namespace effect_glue::particles {
namespace {

// Sizes of zero or less end here, before the cast to size_t could turn −1 into a huge length.
std::span<const std::uint8_t> bytes_of(const void* data, std::int32_t size) {
  if (!data || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

std::shared_ptr<Texture> DeviceTextureLoader::load(const void* data, std::int32_t size, TextureType type,
                                                   bool mipmaps) {
  const auto bytes = bytes_of(data, size);
  if (!device_ || bytes.empty()) return nullptr;
  return device_->create_texture(bytes, type, mipmaps, color_space_);
}

std::shared_ptr<Model> DeviceModelLoader::load(const void* data, std::int32_t size) {
  const auto bytes = bytes_of(data, size);
  if (bytes.empty()) return nullptr;
  return std::make_shared<Model>(Model{{bytes.begin(), bytes.end()}});
}

std::shared_ptr<Curve> MemoryCurveLoader::load(const void* data, std::int32_t size) {
  const auto bytes = bytes_of(data, size);
  if (bytes.empty()) return nullptr;
  return std::make_shared<Curve>(Curve{{bytes.begin(), bytes.end()}});
}

}  // namespace effect_glue::particles
