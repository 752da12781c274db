/*
 * Animates a single vertical scale and draws the Panel cell with it. The start method keeps the
 * scale at 0 and then opens it to 1, while draw reads the current value and lets quad place the
 * cell; until a start succeeds nothing is drawn.
 */
#include "stage08_result/completion_rate_update/panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

using vxk::graphics::TextureDrawParam;
using zorvan_stages_common::camera_of;

void PanelEntity::drop_variables() { scale_y.reset(); }

vxk::Result<void> PanelEntity::start(const AnimationSystem& animation) {
  check();
  Timeline timeline(animation, speed());
  const auto variable = timeline.variable(0.0);
  if (auto r = timeline.constant(variable, 5.0); !r) return r;
  if (auto r = timeline.accelerate_decelerate(variable, 0.1334, 1.0, 0.9, 0.1); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  // Assigned last, so an error in any earlier step leaves the previous scale_y untouched.
  scale_y = variable;
  return {};
}

TextureDrawParam PanelEntity::quad(const vxk::graphics::RectF& panel, float sy, vxk::graphics::SizeF target) const {
  // The centre comes from the unscaled cell, so the plate opens evenly up and down: at scale 0.5,
  // a cell 200 high covers 50 to 150 of its height.
  const float cx = position.x + offset.x + panel.width() / 2.0f;
  const float cy = position.y + offset.y + panel.height() / 2.0f;
  return {centred(cx, cy, 1.0f, sy, target), std::nullopt, panel};
}

vxk::Result<void> PanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture || !rectangle_map || !scale_y) return {};
  const TextureDrawParam param =
      quad(rectangle_map->get("Panel"), static_cast<float>(value_or(scale_y, 0.0)), target->size);
  static_cast<void>(texture->draw_batch({&param, 1}, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
