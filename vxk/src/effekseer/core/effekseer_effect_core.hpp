#pragma once
// The effect core: the handle on the effect glue's effect object, owned by one effect. Every operation first
// stops the program once the core is disposed. Texture kinds: 0 colour, 1 normal, 2 distortion.
#include <cstdint>
#include <span>
#include <string>

#include <effect_glue/src/effect_glue.hpp>
#include <vxk/src/effekseer/core/core_handle.hpp>

namespace vxk::effekseer::core {

class EffekseerEffectCore {
 public:
  EffekseerEffectCore() : handle_(EffekseerEffectCore_New()) {}

  /// Loads the effect file's bytes; whether the core now holds an effect.
  bool load(std::span<const std::uint8_t> bytes, float magnification);
  std::int32_t texture_count(std::int32_t kind) const;
  std::string texture_path(std::int32_t index, std::int32_t kind) const;
  bool load_texture(std::span<const std::uint8_t> bytes, std::int32_t index, std::int32_t kind);
  std::int32_t model_count() const;
  std::string model_path(std::int32_t index) const;
  bool load_model(std::span<const std::uint8_t> bytes, std::int32_t index);
  std::int32_t material_count() const;
  std::string material_path(std::int32_t index) const;
  bool load_material(std::span<const std::uint8_t> bytes, std::int32_t index);
  std::int32_t curve_count() const;
  std::string curve_path(std::int32_t index) const;
  bool load_curve(std::span<const std::uint8_t> bytes, std::int32_t index);

  void dispose() { handle_.dispose(); }
  bool is_disposed() const noexcept { return handle_.is_disposed(); }
  /// The glue's object.
  effect_glue::EffekseerEffectCore* glue() const { return handle_.get(); }

 private:
  CoreHandle<effect_glue::EffekseerEffectCore, &EffekseerEffectCore_Delete> handle_;
};

}  // namespace vxk::effekseer::core
