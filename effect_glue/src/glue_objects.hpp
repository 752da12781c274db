#pragma once
// The objects behind the glue's pointers: the backend core, the setting singleton with its loader wrappers,
// the manager core and the effect core.
#include <cstdint>
#include <memory>

#include <effect_glue/src/particles/effect.hpp>
#include <effect_glue/src/particles/graphics.hpp>
#include <effect_glue/src/particles/manager.hpp>
#include <effect_glue/src/particles/setting.hpp>

namespace effect_glue {

/// Which graphics backend the glue was brought up on.
enum class BackendKind : std::int32_t {
  None = 0,
  OpenGL = 1,
  Direct3D9 = 2,
  Direct3D11 = 3,
};
/// The process-wide backend kind (None until a backend core is initialised).
BackendKind backend_kind();

/// Holds no data: the backend state is process-wide.
class EffekseerBackendCore {};

/// The setting of every manager and effect, with loaders that read from memory only. One at a time: it lives
/// while a manager or an effect holds it, and the next one is made from the backend state of its time.
class EffekseerSettingCore final : public particles::Setting {
 public:
  /// The living setting, or a new one on the current backend; null when no graphics device can be made
  /// (nothing is kept then, so the next call tries again). `is_srgb` matters only for a new one.
  static std::shared_ptr<EffekseerSettingCore> Create(bool is_srgb);
  /// The living setting, if any (for tests).
  static std::shared_ptr<EffekseerSettingCore> current();

  /// A setting on the current backend: with a graphics device, the four loaders.
  explicit EffekseerSettingCore(bool is_srgb);
  const std::shared_ptr<particles::GraphicsDevice>& graphics_device() const noexcept { return graphics_device_; }

 private:
  std::shared_ptr<particles::GraphicsDevice> graphics_device_;
};

/// The loaders a setting hands out: loading from memory goes to the runtime's loader, loading by path finds
/// nothing.
class CustomTextureLoader final : public particles::TextureLoader {
 public:
  explicit CustomTextureLoader(std::shared_ptr<particles::TextureLoader> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<particles::Texture> load(const void* data, std::int32_t size, particles::TextureType type,
                                           bool mipmaps) override {
    return inner_->load(data, size, type, mipmaps);
  }
  std::shared_ptr<particles::Texture> load(const char16_t*, particles::TextureType) override { return nullptr; }

 private:
  std::shared_ptr<particles::TextureLoader> inner_;
};

class CustomModelLoader final : public particles::ModelLoader {
 public:
  explicit CustomModelLoader(std::shared_ptr<particles::ModelLoader> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<particles::Model> load(const void* data, std::int32_t size) override {
    return inner_->load(data, size);
  }
  std::shared_ptr<particles::Model> load(const char16_t*) override { return nullptr; }

 private:
  std::shared_ptr<particles::ModelLoader> inner_;
};

class CustomMaterialLoader final : public particles::MaterialLoader {
 public:
  explicit CustomMaterialLoader(std::shared_ptr<particles::MaterialLoader> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<particles::Material> load(const void* data, std::int32_t size, std::int32_t file_type) override {
    return inner_->load(data, size, file_type);
  }
  std::shared_ptr<particles::Material> load(const char16_t*) override { return nullptr; }

 private:
  std::shared_ptr<particles::MaterialLoader> inner_;
};

class EffekseerManagerCore {
 public:
  std::shared_ptr<particles::Manager> manager;
  std::shared_ptr<particles::Renderer> renderer;
  /// The fraction of a frame carried from one update to the next.
  float frame_remainder = 0.0f;
};

class EffekseerEffectCore {
 public:
  std::shared_ptr<particles::Effect> effect;
};

}  // namespace effect_glue
