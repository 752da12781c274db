/*
 * Shows one picture, chosen by locale, at a fixed place on the loading screen. activate loads it,
 * draw places it anew from the picture and target sizes, and deactivate and dispose release it. A
 * missing picture or a failed draw leaves the caution out without failing the stage.
 */
#include "stage06_loading/caution_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage06_loading {

std::string_view CautionEntity::picture_for(std::string_view locale_name) {
  return locale_name == "ja-JP" ? kJapanesePicture : kEnglishPicture;
}

vxk::math::Matrix4x4 CautionEntity::transform_for(float w, float h, float target_width, float target_height) {
  // World coordinates start at the target's centre with y upwards. A 400 × 100 picture on a 1920 ×
  // 1080 target gets x = 355 + 200 - 960 = -405 and y = 540 - 760 = -220.
  return vxk::math::Matrix4x4::translation(355.0f + w / 2.0f - target_width / 2.0f,
                                           target_height / 2.0f - (710.0f + h / 2.0f), 0.0f);
}

vxk::Result<void> CautionEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Frees the old picture before loading, so two are never held at once. The locale is read here,
  // so a change of language shows at the next activation.
  image_.reset();
  image_ = zorvan_stages_common::load_texture(context, picture_for(context.locale_name));
  return {};
}

vxk::Result<void> CautionEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  return {};
}

vxk::Result<void> CautionEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                      const std::optional<Camera>& camera) {
  check();
  if (!image_ || !context.graphics_system) return {};
  const auto target = render_target.lock();
  // If the target is gone, the placement assumes 1920 × 1080 and the draw gets a null target.
  const float width = target ? target->size.width : 1920.0f;
  const float height = target ? target->size.height : 1080.0f;
  image_->transform.value = transform_for(image_->size.width, image_->size.height, width, height);
  static_cast<void>(image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

void CautionEntity::dispose() {
  if (disposed_) vxk::panic_disposed();
  image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage06_loading
