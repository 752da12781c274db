#pragma once
// One effect made from the bytes of an effect file: its resource paths, the resources its owner loads into
// it (textures, models, materials, curves by index) and its emitters. It keeps the setting it was made with.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <effect_glue/src/particles/emitter.hpp>
#include <effect_glue/src/particles/graphics.hpp>
#include <effect_glue/src/particles/setting.hpp>

namespace effect_glue::particles {

class Effect {
 public:
  /// The effect of an effect file, its emitters' lengths scaled by `magnification`; null without a setting,
  /// or when the bytes are no effect file or its emitters do not read.
  static std::shared_ptr<Effect> create(std::shared_ptr<Setting> setting, const void* data, std::int32_t size,
                                        float magnification);

  const std::shared_ptr<Setting>& setting() const noexcept { return setting_; }

  /// Counts and paths (NUL-terminated, owned by the effect); a path index out of range gives null.
  std::int32_t image_count(TextureType type) const;
  const char16_t* image_path(TextureType type, std::int32_t index) const;
  std::int32_t model_count() const { return count_of(models_.paths); }
  const char16_t* model_path(std::int32_t index) const { return path_of(models_.paths, index); }
  std::int32_t material_count() const { return count_of(materials_.paths); }
  const char16_t* material_path(std::int32_t index) const { return path_of(materials_.paths, index); }
  /// The file format has no curve list: an effect has no curves.
  std::int32_t curve_count() const { return 0; }
  const char16_t* curve_path(std::int32_t) const { return nullptr; }

  /// Sets a resource at an index of its list; false (nothing set) for an index out of range.
  bool set_texture(std::int32_t index, TextureType type, std::shared_ptr<Texture> texture);
  bool set_model(std::int32_t index, std::shared_ptr<Model> model) { return set(models_, index, std::move(model)); }
  bool set_material(std::int32_t index, std::shared_ptr<Material> material) {
    return set(materials_, index, std::move(material));
  }
  bool set_curve(std::int32_t, std::shared_ptr<Curve>) { return false; }

  /// The colour image at an index (null when absent or not loaded).
  const Texture* color_texture(std::int32_t index) const;

  const std::vector<Emitter>& emitters() const noexcept { return emitters_; }
  /// The frame after which nothing of the effect is left to show.
  double end_frame() const noexcept { return end_frame_; }

 private:
  template <class T>
  struct Resources {
    std::vector<std::u16string> paths;
    std::vector<std::shared_ptr<T>> loaded;
  };

  static std::int32_t count_of(const std::vector<std::u16string>& paths) {
    return static_cast<std::int32_t>(paths.size());
  }
  static const char16_t* path_of(const std::vector<std::u16string>& paths, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < paths.size() ? paths[static_cast<std::size_t>(index)].c_str()
                                                                        : nullptr;
  }
  template <class T>
  static bool set(Resources<T>& list, std::int32_t index, std::shared_ptr<T> value) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.loaded.size()) return false;
    list.loaded[static_cast<std::size_t>(index)] = std::move(value);
    return true;
  }

  std::shared_ptr<Setting> setting_;
  std::array<Resources<Texture>, 3> images_;
  Resources<Model> models_;
  Resources<Material> materials_;
  std::vector<Emitter> emitters_;
  double end_frame_ = 0.0;
};

}  // namespace effect_glue::particles
