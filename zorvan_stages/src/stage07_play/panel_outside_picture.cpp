/*
 * Holds one picture that arrives later: load starts the work, take collects the finished texture
 * during drawing, and reset drops both.
 */
#include "stage07_play/panel_outside_picture.hpp"

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage07_play::panel_form {

void OutsidePicture::load(const AppContext& context, const std::filesystem::path& path) {
  reset();
  if (!context.graphics_system || path.empty()) return;
  load_ = vxk::graphics::OutsidePictureLoad::start(path);
}

void OutsidePicture::load(const AppContext& context, std::function<std::filesystem::path()> locate) {
  reset();
  if (!context.graphics_system) return;
  load_ = vxk::graphics::OutsidePictureLoad::start(std::move(locate));
}

void OutsidePicture::take(const AppContext& context) {
  if (!load_.pending() || !context.graphics_system) return;
  auto taken = load_.take(*context.graphics_system);
  // A result without a picture changes nothing, and since load has already reset the texture,
  // nothing is shown.
  if (taken && *taken) texture_ = std::move(**taken);
}

void OutsidePicture::reset() {
  load_ = {};
  texture_.reset();
}

}  // namespace zorvan_stages::stage07_play::panel_form
