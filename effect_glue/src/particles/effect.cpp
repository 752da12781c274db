/*
 * Builds an effect from file bytes and gives indexed access to its images. `create` reads the
 * file, parses its emitters and scales them, and makes the effect object only after each step that
 * can fail; the setters then fill the empty resource slots beside the paths.
 */
#include "particles/effect.hpp"

#include <algorithm>
#include <cmath>

#include "particles/effect_file.hpp"

namespace effect_glue::particles {

std::shared_ptr<Effect> Effect::create(std::shared_ptr<Setting> setting, const void* data, std::int32_t size,
                                       float magnification) {
  // A size of zero or less is refused before the cast to `size_t`, where a negative one would
  // become huge.
  if (!setting || !data || size <= 0 || !std::isfinite(magnification)) return nullptr;
  auto file = read_effect_file({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
  if (!file) return nullptr;
  std::vector<Emitter> emitters;
  if (file->emitters) {
    auto parsed = parse_emitters(*file->emitters);
    if (!parsed) return nullptr;
    emitters = std::move(*parsed);
  } else {
    // A file without an emitter block gets one fallback emitter, whereas a block that does not
    // parse fails the whole effect.
    emitters.push_back(fallback_emitter());
  }
  auto effect = std::make_shared<Effect>();
  effect->setting_ = std::move(setting);
  for (std::size_t t = 0; t < effect->images_.size(); ++t) {
    effect->images_[t].paths = std::move(file->images[t]);
    // One null slot per path, so the same index serves both lists.
    effect->images_[t].loaded.resize(effect->images_[t].paths.size());
  }
  effect->models_.paths = std::move(file->models);
  effect->models_.loaded.resize(effect->models_.paths.size());
  effect->materials_.paths = std::move(file->materials);
  effect->materials_.loaded.resize(effect->materials_.paths.size());
  for (Emitter& e : emitters) {
    magnify(e, magnification);
    // The latest end among the emitters counts. The qualified name is needed because the member
    // `end_frame` hides the free function.
    effect->end_frame_ = std::max(effect->end_frame_, particles::end_frame(e));
  }
  effect->emitters_ = std::move(emitters);
  return effect;
}

std::int32_t Effect::image_count(TextureType type) const {
  const auto t = static_cast<std::size_t>(type);
  return t < images_.size() ? count_of(images_[t].paths) : 0;
}

const char16_t* Effect::image_path(TextureType type, std::int32_t index) const {
  const auto t = static_cast<std::size_t>(type);
  return t < images_.size() ? path_of(images_[t].paths, index) : nullptr;
}

bool Effect::set_texture(std::int32_t index, TextureType type, std::shared_ptr<Texture> texture) {
  const auto t = static_cast<std::size_t>(type);
  return t < images_.size() && set(images_[t], index, std::move(texture));
}

const Texture* Effect::color_texture(std::int32_t index) const {
  const auto& list = images_[static_cast<std::size_t>(TextureType::Color)].loaded;
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)].get()
                                                                     : nullptr;
}

}  // namespace effect_glue::particles
