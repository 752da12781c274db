/*
 * Forwards effect operations to the glue's object, turning spans into pointer and 32-bit size, and
 * glue strings into std::string. Effect, texture, model, material and curve bytes all pass the
 * same size test, and a failed test returns false without calling the glue. The path getters and
 * loaders take the same index, so a caller can read a path, fetch its bytes and load them back
 * under that index.
 */
#include "effekseer/core/effekseer_effect_core.hpp"

#include <limits>

#include "core/platform.hpp"

namespace vxk::effekseer::core {
namespace {

/// The size the glue takes: bytes beyond 2 GiB cannot be handed over (no package holds such a file).
bool fits(std::span<const std::uint8_t> bytes) {
  // 2147483647 bytes still fit; 2147483648 do not.
  return bytes.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

// Call only after `fits` has passed: the cast would turn 4294967297 bytes into a size of 1.
std::int32_t size_of(std::span<const std::uint8_t> bytes) { return static_cast<std::int32_t>(bytes.size()); }

}  // namespace

bool EffekseerEffectCore::load(std::span<const std::uint8_t> bytes, float magnification) {
  // Fetched before the size test, so that a disposed core stops the program even when the bytes
  // are too large.
  auto* core = handle_.get();
  return fits(bytes) && EffekseerEffectCore_Load(core, bytes.data(), size_of(bytes), magnification);
}

std::int32_t EffekseerEffectCore::texture_count(std::int32_t kind) const {
  return EffekseerEffectCore_GetTextureCount(handle_.get(), kind);
}

// `index` counts within one `kind`, so the same index under another kind names a different
// texture.
std::string EffekseerEffectCore::texture_path(std::int32_t index, std::int32_t kind) const {
  return pcwstr_to_string(EffekseerEffectCore_GetTexturePath(handle_.get(), index, kind));
}

bool EffekseerEffectCore::load_texture(std::span<const std::uint8_t> bytes, std::int32_t index, std::int32_t kind) {
  auto* core = handle_.get();
  // The && keeps `size_of` from running on bytes that do not fit.
  return fits(bytes) && EffekseerEffectCore_LoadTexture(core, bytes.data(), size_of(bytes), index, kind);
}

std::int32_t EffekseerEffectCore::model_count() const { return EffekseerEffectCore_GetModelCount(handle_.get()); }

std::string EffekseerEffectCore::model_path(std::int32_t index) const {
  return pcwstr_to_string(EffekseerEffectCore_GetModelPath(handle_.get(), index));
}

bool EffekseerEffectCore::load_model(std::span<const std::uint8_t> bytes, std::int32_t index) {
  auto* core = handle_.get();
  return fits(bytes) && EffekseerEffectCore_LoadModel(core, bytes.data(), size_of(bytes), index);
}

std::int32_t EffekseerEffectCore::material_count() const { return EffekseerEffectCore_GetMaterialCount(handle_.get()); }

std::string EffekseerEffectCore::material_path(std::int32_t index) const {
  return pcwstr_to_string(EffekseerEffectCore_GetMaterialPath(handle_.get(), index));
}

bool EffekseerEffectCore::load_material(std::span<const std::uint8_t> bytes, std::int32_t index) {
  auto* core = handle_.get();
  return fits(bytes) && EffekseerEffectCore_LoadMaterial(core, bytes.data(), size_of(bytes), index);
}

std::int32_t EffekseerEffectCore::curve_count() const { return EffekseerEffectCore_GetCurveCount(handle_.get()); }

std::string EffekseerEffectCore::curve_path(std::int32_t index) const {
  // The glue's wide string is converted at once, so the caller holds its own copy.
  return pcwstr_to_string(EffekseerEffectCore_GetCurvePath(handle_.get(), index));
}

bool EffekseerEffectCore::load_curve(std::span<const std::uint8_t> bytes, std::int32_t index) {
  auto* core = handle_.get();
  return fits(bytes) && EffekseerEffectCore_LoadCurve(core, bytes.data(), size_of(bytes), index);
}

}  // namespace vxk::effekseer::core
