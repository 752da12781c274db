/*
 * Animates and draws one atlas cell whose height follows a single storyboard variable. start
 * schedules that variable, and each draw asks quad for the cell's placement at the variable's
 * current value, so nothing appears until a start has succeeded.
 */
#include "stage08_result/completion_rate/panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

void PanelEntity::drop_variables() { scale_y_.reset(); }

vxk::Result<void> PanelEntity::start(const AnimationSystem& animation) {
  check();
  const double k = speed();
  StoryboardBuilder sb(animation);
  auto scale_y = sb.variable(0.0);
  // The first second is not scaled by the animation speed.
  if (auto r = sb.constant(scale_y, 1.0); !r) return r;
  // The length is divided by the speed: about 0.2 s at k = 1 and 0.1 s at k = 2.
  if (auto r = sb.accelerate_decelerate(scale_y, (1.0 / 4.9975) / k, 1.0, 0.9, 0.1); !r) return r;
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  started(std::move(*scheduled));
  scale_y_ = std::move(scale_y);
  return {};
}

std::optional<TextureDrawParam> PanelEntity::quad(SizeF target) const {
  if (!rectangle_map || !scale_y_) return std::nullopt;
  const RectF& panel = rectangle_map->get("Panel");
  const float w = panel.right - panel.left;
  const float h = panel.bottom - panel.top;
  const float cx = position.x + offset.x + w * 0.5f;
  const float cy = position.y + offset.y + h * 0.5f;
  const float sy = static_cast<float>(scale_y_->get_value());
  // The transform counts from the target's centre with y upwards: on a 1920 × 1080 target a centre
  // of (1060, 440) becomes (100, 100). Since cy comes from the unscaled height, the centre stays
  // put while sy grows.
  return TextureDrawParam{
      zorvan_stages_common::scale_translate(1.0f, sy, cx - target.width * 0.5f, target.height * 0.5f - cy),
      std::nullopt, panel};
}

vxk::Result<void> PanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture) return {};
  const auto q = quad(target->size);
  if (!q) return {};
  static_cast<void>(
      texture->draw_batch({&*q, 1}, *context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate
