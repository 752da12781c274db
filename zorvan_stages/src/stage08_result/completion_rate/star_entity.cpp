/*
 * Schedules one scale variable and draws one atlas cell at its current value. draw needs both the
 * atlas and a started scale, and returns quietly without them.
 */
#include "stage08_result/completion_rate/star_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

using vxk::graphics::TextureDrawParam;
using zorvan_stages_common::camera_of;

void StarEntity::drop_variables() { scale.reset(); }

vxk::Result<void> StarEntity::start(const AnimationSystem& animation) {
  check();
  // The one-second wait is fixed; the 12 frames of growth follow the speed factor.
  Timeline timeline(animation, 1.0);
  const auto new_scale = timeline.variable(0.0);
  if (auto r = timeline.constant(new_scale, 1.0); !r) return r;
  // The curve reaches 1.0 at a velocity of -20 per second, still shrinking, so it must rise above
  // 1.0 first. From rest over 0.2 s it peaks near 1.41, over 0.1 s only near 1.16.
  if (auto r = timeline.cubic(new_scale, frames(12, speed()), 1.0, -20.0); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  scale = new_scale;
  return {};
}

TextureDrawParam StarEntity::quad(const vxk::graphics::RectF& star, float t, vxk::graphics::SizeF target) const {
  // The centre uses the cell's own size, so growth spreads evenly: a 40-pixel cell at x 100 is
  // centred on 120 and at t = 1.4 covers 92 to 148.
  const float cx = position.x + offset.x + star.width() / 2.0f;
  const float cy = position.y + offset.y + star.height() / 2.0f;
  return {centred(cx, cy, t, t, target), std::nullopt, star};
}

vxk::Result<void> StarEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                   const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture || !rectangle_map || !scale) return {};
  const TextureDrawParam param =
      quad(rectangle_map->get("Star"), static_cast<float>(value_or(scale, 0.0)), target->size);
  static_cast<void>(texture->draw_batch({&param, 1}, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate
