/*
 * Keeps a panel picture and a number entity at one place given in target pixels. activate loads
 * the picture and derives the number's position from its width, draw places and draws the picture
 * alone, and deactivate and dispose release it. offset is read in both steps, so the panel follows
 * a change at the next draw and the number at the next activate.
 */
#include "stage_timer_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

StageTimerEntity::StageTimerEntity() : num_of_stages_(zorvan_core::entity_system::make_entity<NumOfStages>()) {
  // The child list refers to the number weakly, so num_of_stages_ is what keeps it alive until
  // dispose.
  base_.add_child(EntityChild::new_(num_of_stages_, 0.0, 10.0, true));
}

vxk::Result<void> StageTimerEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_texture(context, kPanel);
  // Without the panel the number has no width to centre on; it then stands at the panel's left edge.
  const float width = panel_image_ ? panel_image_->size.width : 0.0f;
  auto number = num_of_stages_->lock_typed();
  number->alignment = ConsoleAlignment::Center;
  // With the default offset and a 208-pixel-wide panel, the centre is x = 1687 + 104 = 1791 and y
  // = 8.
  number->position = {offset.x + width / 2.0f, offset.y + 4.0f};
  number->scale = 1.0f;
  return {};
}

vxk::Result<void> StageTimerEntity::deactivate(AppContext&) {
  check();
  panel_image_.reset();
  return {};
}

vxk::Result<void> StageTimerEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!panel_image_) return {};
  const SizeF size = panel_image_->size;
  // Moves the panel's centre into quad space: 208 by 130 at (1687, 4) on a 1920 by 1080 target
  // gives (831, 471).
  panel_image_->transform.value =
      Matrix4x4::translation(offset.x + size.width / 2.0f - target->size.width / 2.0f,
                             target->size.height / 2.0f - (offset.y + size.height / 2.0f), 0.0f);
  static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void StageTimerEntity::dispose() {
  check();
  panel_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
