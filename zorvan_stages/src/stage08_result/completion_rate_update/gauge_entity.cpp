/*
 * Animates a five-piece bar and stretches its middle to the current rate. The storyboard moves,
 * fades and scales the bar but does not fill it: rate is a plain field that start sets and the
 * owning display overwrites on later updates with the number's running value. draw reads the
 * variables, stores the animated offset and leaves the geometry to pieces.
 */
#include "stage08_result/completion_rate_update/gauge_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

using vxk::graphics::TextureDrawParam;
using zorvan_stages_common::camera_of;

void GaugeEntity::drop_variables() {
  slide.reset();
  fade.reset();
  offset_x.reset();
  offset_y.reset();
  scale.reset();
}

vxk::Result<void> GaugeEntity::start(const AnimationSystem& animation, double new_rate) {
  check();
  rate = new_rate;
  Timeline timeline(animation, speed());
  const auto g = timeline.variable(100.0);
  const auto o = timeline.variable(0.0);
  const auto x = timeline.variable(static_cast<double>(offset.x));
  const auto y = timeline.variable(static_cast<double>(offset.y));
  const auto s = timeline.variable(1.49);
  const std::initializer_list<const VariablePtr*> all{&g, &o, &x, &y, &s};
  if (auto r = add_segment(timeline, all, 1.0, {hold(), hold(), hold(), hold(), hold()}); !r) return r;
  if (auto r = add_segment(timeline, all, 0.25, {ease(0.0, 0.2, 0.8), linear(1.0), hold(), hold(), hold()}); !r) {
    return r;
  }
  // Spans the number's rest, count and rest (0.5 + 1.0 + 2.0), so both glides begin 4.75 s in at
  // speed 1.
  if (auto r = add_segment(timeline, all, 3.5, {hold(), hold(), hold(), hold(), hold()}); !r) return r;
  if (auto r = add_segment(timeline, all, 0.5,
                           {hold(), hold(), ease(202.0, 0.9, 0.1), ease(117.0, 0.9, 0.1), ease(1.0, 0.9, 0.1)});
      !r) {
    return r;
  }
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  slide = g;
  fade = o;
  offset_x = x;
  offset_y = y;
  scale = s;
  return {};
}

std::array<TextureDrawParam, 5> GaugeEntity::pieces(const vxk::graphics::RectangleMap& map, float left, float top,
                                                    float s, float o, double rate, vxk::graphics::SizeF target) {
  const auto& bottom = map.get("GaugeFrameBottom");
  const auto& head = map.get("GaugeHead");
  const auto& body = map.get("GaugeBody");
  const auto& tail = map.get("GaugeTail");
  const auto& frame_top = map.get("GaugeFrameTop");
  // With bw = 93, hw = 10, s = 1, left = 100 and a rate of 50, the body is 50 wide, a horizontal
  // scale of 50 / 93. The head then starts at 93, the body at 103 and the tail at 153.
  const auto r = static_cast<float>(rate / 100.0);
  const float hw = head.width();
  const float bw = body.width();
  // The head sits 7 unscaled pixels left of the frames; the body is drawn `length` wide.
  const float length = s * (bw + 7.0f) * r;
  const auto entry = [&](const vxk::graphics::RectF& source, float x, float sx) {
    return TextureDrawParam{boxed(x, top, source.width(), source.height(), sx, s, target), o, source};
  };
  // Listed back to front, with the frame's top piece last so that it lies over the filling. At
  // rate 0 the body has no width and the tail touches the head.
  return {entry(bottom, left, s), entry(head, left - 7.0f, s), entry(body, left - 7.0f + s * hw, length / bw),
          entry(tail, left - 7.0f + s * hw + length, s), entry(frame_top, left, s)};
}

vxk::Result<void> GaugeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture || !rectangle_map || !slide || !fade || !offset_x || !offset_y || !scale) return {};
  const auto o = static_cast<float>(value_or(fade, 1.0));
  // The slide is kept out of offset and added to the left edge below, so the stored offset holds
  // only the glide.
  offset = {static_cast<float>(value_or(offset_x, 0.0)), static_cast<float>(value_or(offset_y, 0.0))};
  const auto g = static_cast<float>(value_or(slide, 0.0));
  const auto s = static_cast<float>(value_or(scale, 1.0));
  const auto params =
      pieces(*rectangle_map, position.x + offset.x + g, position.y + offset.y, s, o, rate, target->size);
  static_cast<void>(texture->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
