/*
 * Draws the gauge as five atlas quads whose filling stretches with the rate, and animates its
 * entrance. The atlas comes from AtlasPart, whose activation also clears the variables through
 * drop_variables, so start has to follow activation. Each draw reads the current slide and fade
 * and rebuilds the quads from them, with the slide shifting all five together.
 */
#include "stage08_result/completion_rate/gauge_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

using vxk::graphics::TextureDrawParam;
using zorvan_stages_common::camera_of;

// Runs on activation, deactivation and disposal; draw then shows nothing until the next successful
// start.
void GaugeEntity::drop_variables() {
  slide.reset();
  fade.reset();
}

vxk::Result<void> GaugeEntity::start(const AnimationSystem& animation, float new_rate) {
  check();
  // Stored before the storyboard is built, so the new rate stays even when a later step fails.
  rate = new_rate;
  // Fixed seconds: the speed factor does not apply to this gauge.
  Timeline timeline(animation, 1.0);
  const auto new_slide = timeline.variable(100.0);
  const auto new_fade = timeline.variable(0.0);
  if (auto r = timeline.constant(new_slide, 1.0); !r) return r;
  if (auto r = timeline.constant(new_fade, 1.0); !r) return r;
  if (auto r = timeline.accelerate_decelerate(new_slide, 0.25, 0.0, 0.2, 0.8); !r) return r;
  if (auto r = timeline.linear(new_fade, 0.5, 1.0); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  // Published last, so a failed start leaves the earlier variables in place.
  slide = new_slide;
  fade = new_fade;
  return {};
}

std::array<TextureDrawParam, 5> GaugeEntity::pieces(const vxk::graphics::RectangleMap& map, float x0, float y0,
                                                    float opacity, float rate, vxk::graphics::SizeF target) {
  const auto& bottom = map.get("GaugeFrameBottom");
  const auto& head = map.get("GaugeHead");
  const auto& body = map.get("GaugeBody");
  const auto& tail = map.get("GaugeTail");
  const auto& top = map.get("GaugeFrameTop");
  // The head starts 7 pixels left of the frame, the body where the head ends; at 100 % the tail ends on the
  // frame's right edge.
  const float length = rate / 100.0f * (body.width() + 7.0f);
  // With a head 20 wide, a body 400 wide and a rate of 50, length is 0.5 × 407 = 203.5. The body
  // then starts at x0 + 13, is scaled by 203.5 / 400, and the tail starts at x0 + 216.5.
  const float body_left = x0 - 7.0f + head.width();
  const auto entry = [&](const vxk::graphics::RectF& source, float left, float sx) {
    return TextureDrawParam{boxed(left, y0, source.width(), source.height(), sx, 1.0f, target), opacity, source};
  };
  // The array order is the layering: the trough goes first and the end marks last, over the
  // filling. At rate 0 the body has no width and the tail directly follows the head.
  return {entry(bottom, x0, 1.0f), entry(head, x0 - 7.0f, 1.0f), entry(body, body_left, length / body.width()),
          entry(tail, body_left + length, 1.0f), entry(top, x0, 1.0f)};
}

vxk::Result<void> GaugeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture || !rectangle_map || !fade || !slide) return {};
  const auto o = static_cast<float>(value_or(fade, 1.0));
  const auto s = static_cast<float>(value_or(slide, 0.0));
  const auto params = pieces(*rectangle_map, position.x + offset.x + s, position.y + offset.y, o, rate, target->size);
  static_cast<void>(texture->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate
