/*
 * Runs the star's size and offset as three tracks of one timeline and draws the Star cell from
 * them. Each segment gives all three variables an entry of the same length, which keeps them in
 * step. While drawing, the sampled offset is written back to the part, and quad then places the
 * cell from it.
 */
#include "stage08_result/completion_rate_update/star_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

using vxk::graphics::TextureDrawParam;
using zorvan_stages_common::camera_of;

void StarEntity::drop_variables() {
  scale.reset();
  offset_x.reset();
  offset_y.reset();
}

vxk::Result<void> StarEntity::start(const AnimationSystem& animation) {
  check();
  Timeline timeline(animation, speed());
  const auto s = timeline.variable(0.0);
  // Both offset tracks begin at the current offset, which draw keeps updating, so a repeated start
  // glides on from the last drawn place.
  const auto x = timeline.variable(static_cast<double>(offset.x));
  const auto y = timeline.variable(static_cast<double>(offset.y));
  if (auto r = add_segment(timeline, {&s, &x, &y}, 1.0, {hold(), hold(), hold()}); !r) return r;
  // The final velocity of -20.0 means the size is already falling when it reaches 2.0, so it must
  // have risen above 2.0 before that.
  if (auto r = add_segment(timeline, {&s, &x, &y}, 0.25, {cubic(2.0, -20.0), hold(), hold()}); !r) return r;
  if (auto r = add_segment(timeline, {&s, &x, &y}, 3.5, {hold(), hold(), hold()}); !r) return r;
  if (auto r =
          add_segment(timeline, {&s, &x, &y}, 0.5, {ease(1.0, 0.9, 0.1), ease(167.0, 0.9, 0.1), ease(6.0, 0.9, 0.1)});
      !r) {
    return r;
  }
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  scale = s;
  offset_x = x;
  offset_y = y;
  return {};
}

void StarEntity::take_offset() {
  offset = {static_cast<float>(value_or(offset_x, 0.0)), static_cast<float>(value_or(offset_y, 0.0))};
}

TextureDrawParam StarEntity::quad(const vxk::graphics::RectF& star, float s, vxk::graphics::SizeF target) const {
  const float cx = position.x + offset.x + star.width() / 2.0f;
  const float cy = position.y + offset.y + star.height() / 2.0f;
  return {centred(cx, cy, s, s, target), std::nullopt, star};
}

vxk::Result<void> StarEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                   const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture || !rectangle_map || !scale || !offset_x || !offset_y) return {};
  // Must precede quad, which computes the centre from offset; otherwise the star would lag one
  // frame behind its variables.
  take_offset();
  const TextureDrawParam param =
      quad(rectangle_map->get("Star"), static_cast<float>(value_or(scale, 0.0)), target->size);
  static_cast<void>(texture->draw_batch({&param, 1}, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
