/*
 * Loads one still picture at activation, draws it as a scaled quad and frees it at deactivation or
 * disposal. Position and scale are read anew at every draw, so a change shows in the next frame.
 */
#include "stage02_title/title_logo.hpp"

#include <array>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage02_title {

using namespace zorvan_stages_common;

vxk::Result<void> TitleLogo::activate(AppContext& context, RenderTargetWeak) {
  check();
  texture_ = load_texture(context, kPicture);
  return {};
}

vxk::Result<void> TitleLogo::deactivate(AppContext&) {
  check();
  texture_.reset();
  return {};
}

Matrix4x4 TitleLogo::world(PointF position, PointF scale, SizeF target) {
  // Design y runs downwards from the top left, world y upwards from the centre: on a 1920 by 1080
  // target, position (960, 670) gives the translation (0, -130).
  return scale_translate(scale.x, scale.y, position.x - target.width / 2.0f, target.height / 2.0f - position.y);
}

vxk::Result<void> TitleLogo::draw(AppContext& context, RenderTargetWeak render_target,
                                  const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_) return {};
  const std::array params{TextureDrawParam{world(position, scale, target->size), std::nullopt, std::nullopt}};
  static_cast<void>(texture_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void TitleLogo::dispose() {
  check();
  texture_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage02_title
