/*
 * Loads one picture on activation and draws it by its centre, turning target pixels into a space
 * whose origin is the target's centre with y upwards. While no picture is held, a draw succeeds
 * and shows nothing.
 */
#include "drums_gui_map.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

vxk::Result<void> DrumsGuiMapEntity::activate(AppContext& context, RenderTargetWeak) {
  texture_ = load_texture(context, kPicture);
  return {};
}

vxk::Result<void> DrumsGuiMapEntity::deactivate(AppContext&) {
  texture_.reset();
  return {};
}

vxk::Result<void> DrumsGuiMapEntity::update(AppContext&, RenderTargetWeak) { return {}; }

Matrix4x4 DrumsGuiMapEntity::transform(float x, float y, float scale, SizeF target) {
  // The y axis is flipped because target pixels count downwards: on a 1920 × 1080 target the point
  // (960, 540) gives (0, 0), and (0, 0) gives (-960, 540).
  return scale_translate(scale, scale, x - target.width * 0.5f, target.height * 0.5f - y);
}

vxk::Result<void> DrumsGuiMapEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_) return {};
  texture_->transform.value = transform(x, y, scale, target->size);
  static_cast<void>(texture_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void DrumsGuiMapEntity::dispose() {
  check();
  texture_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
