/*
 * Draws a panel picture with the clear meter on top and passes the meter's whole lifecycle on by
 * hand. The entity owns only the picture, which exists between activate and deactivate; each call
 * reaches the meter through its own method here.
 */
#include "stage07_play/clear_meter_panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

vxk::Result<void> ClearMeterPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  image_ = load_picture(context, kImage);
  return meter.activate(context, std::move(render_target));
}

vxk::Result<void> ClearMeterPanelEntity::deactivate(AppContext& context) {
  check();
  image_.reset();
  return meter.deactivate(context);
}

vxk::Result<void> ClearMeterPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return meter.update(context, std::move(render_target));
}

vxk::Result<void> ClearMeterPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  if (image_) {
    const auto target = vxk::upgrade_weak_or_panic(render_target);
    image_->transform.value = picture_at_top_left(position.x, position.y, 1.0f, 1.0f, image_->size, target->size);
    static_cast<void>(image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  // Drawn after the picture so that the bars lie over it, and drawn even when there is no picture.
  static_cast<void>(meter.draw(context, std::move(render_target), camera));
  return {};
}

void ClearMeterPanelEntity::dispose() {
  check();
  image_.reset();
  // The meter is not a child, so dispose_children_and_finish would not reach it.
  meter.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
