/*
 * Keeps one optional texture alive between activate and deactivate: activate fills it with the
 * picture for the current locale, draw places and paints it, and deactivate or dispose empties it.
 * Each method runs check before it touches the texture.
 */
#include "stage05_settings/notice_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage05_settings {

using namespace zorvan_stages_common;

vxk::Result<void> NoticeEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto image = load_texture(context, picture(context.locale_name));
  message_image_ = std::move(image);
  return {};
}

vxk::Result<void> NoticeEntity::deactivate(AppContext&) {
  check();
  message_image_.reset();
  return {};
}

vxk::Result<void> NoticeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                     const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Empty before activate, after deactivate and when the picture did not load; draw then succeeds
  // and paints nothing.
  if (!message_image_) return {};
  message_image_->transform.value = Matrix4x4::identity();
  static_cast<void>(message_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void NoticeEntity::dispose() {
  check();
  message_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage05_settings
