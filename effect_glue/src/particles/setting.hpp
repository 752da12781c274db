#pragma once
// The loaders an effect takes its resources through, and the setting that holds them. Loaders read from
// memory only: nothing of an effect is ever read from a file.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <effect_glue/src/particles/graphics.hpp>

namespace effect_glue::particles {

/// A model file's bytes (models are kept, not drawn).
struct Model {
  std::vector<std::uint8_t> bytes;
};
/// A material (none can be made: the runtime has no material shaders).
struct Material {};
/// A curve file's bytes (kept, not evaluated).
struct Curve {
  std::vector<std::uint8_t> bytes;
};

class TextureLoader {
 public:
  virtual ~TextureLoader() = default;
  virtual std::shared_ptr<Texture> load(const void* data, std::int32_t size, TextureType type, bool mipmaps) = 0;
  virtual std::shared_ptr<Texture> load(const char16_t* path, TextureType type) = 0;
};

class ModelLoader {
 public:
  virtual ~ModelLoader() = default;
  virtual std::shared_ptr<Model> load(const void* data, std::int32_t size) = 0;
  virtual std::shared_ptr<Model> load(const char16_t* path) = 0;
};

class MaterialLoader {
 public:
  virtual ~MaterialLoader() = default;
  virtual std::shared_ptr<Material> load(const void* data, std::int32_t size, std::int32_t file_type) = 0;
  virtual std::shared_ptr<Material> load(const char16_t* path) = 0;
};

class CurveLoader {
 public:
  virtual ~CurveLoader() = default;
  virtual std::shared_ptr<Curve> load(const void* data, std::int32_t size) = 0;
  virtual std::shared_ptr<Curve> load(const char16_t* path) = 0;
};

/// Textures made on a graphics device.
class DeviceTextureLoader final : public TextureLoader {
 public:
  DeviceTextureLoader(std::shared_ptr<GraphicsDevice> device, ColorSpace color_space)
      : device_(std::move(device)), color_space_(color_space) {}
  std::shared_ptr<Texture> load(const void* data, std::int32_t size, TextureType type, bool mipmaps) override;
  std::shared_ptr<Texture> load(const char16_t*, TextureType) override { return nullptr; }

 private:
  std::shared_ptr<GraphicsDevice> device_;
  ColorSpace color_space_;
};

/// Models kept as their bytes.
class DeviceModelLoader final : public ModelLoader {
 public:
  std::shared_ptr<Model> load(const void* data, std::int32_t size) override;
  std::shared_ptr<Model> load(const char16_t*) override { return nullptr; }
};

/// Materials: none can be made.
class DeviceMaterialLoader final : public MaterialLoader {
 public:
  std::shared_ptr<Material> load(const void*, std::int32_t, std::int32_t) override { return nullptr; }
  std::shared_ptr<Material> load(const char16_t*) override { return nullptr; }
};

/// Curves kept as their bytes; none is read by path.
class MemoryCurveLoader final : public CurveLoader {
 public:
  std::shared_ptr<Curve> load(const void* data, std::int32_t size) override;
  std::shared_ptr<Curve> load(const char16_t*) override { return nullptr; }
};

/// The loaders effects are made with. A manager keeps the setting it is given; every effect keeps the one it
/// was made with.
class Setting {
 public:
  virtual ~Setting() = default;

  void set_texture_loader(std::shared_ptr<TextureLoader> l) { texture_loader_ = std::move(l); }
  void set_model_loader(std::shared_ptr<ModelLoader> l) { model_loader_ = std::move(l); }
  void set_material_loader(std::shared_ptr<MaterialLoader> l) { material_loader_ = std::move(l); }
  void set_curve_loader(std::shared_ptr<CurveLoader> l) { curve_loader_ = std::move(l); }
  const std::shared_ptr<TextureLoader>& texture_loader() const noexcept { return texture_loader_; }
  const std::shared_ptr<ModelLoader>& model_loader() const noexcept { return model_loader_; }
  const std::shared_ptr<MaterialLoader>& material_loader() const noexcept { return material_loader_; }
  const std::shared_ptr<CurveLoader>& curve_loader() const noexcept { return curve_loader_; }

 private:
  std::shared_ptr<TextureLoader> texture_loader_;
  std::shared_ptr<ModelLoader> model_loader_;
  std::shared_ptr<MaterialLoader> material_loader_;
  std::shared_ptr<CurveLoader> curve_loader_;
};

}  // namespace effect_glue::particles
