/*
 * Animates a difference as a number that slides and fades in, with the timing and layout chosen by
 * DiffNumStyle. start() builds three animation variables, update() turns the number into two
 * texts, and draw() places those texts using the slide and fade values. start() does not set the
 * texts, so update() has to run after it and before draw(). Until start() succeeds after an
 * activation, the variables are empty and both update() and draw() do nothing.
 */
#include "stage08_result/completion_diff_num.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::camera_of;

void DiffNumBase::release() {
  storyboard_.reset();
  slide.reset();
  fade.reset();
  number.reset();
}

vxk::Result<void> DiffNumBase::activate(AppContext& context, RenderTargetWeak) {
  check();
  load_plate(context);
  digits.reset();
  if (context.graphics_system) {
    auto sheet =
        vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(assets::kDigits),
                                          zorvan_stages_common::builtin(assets::kDigitsMap));
    if (sheet) digits = std::move(*sheet);
  }
  release();
  // No storyboard exists yet, so the part counts as finished until start() is called.
  animation_finished_ = true;
  return {};
}

vxk::Result<void> DiffNumBase::deactivate(AppContext&) {
  check();
  drop_plate();
  digits.reset();
  release();
  return {};
}

void DiffNumBase::dispose() {
  check();
  drop_plate();
  digits.reset();
  release();
  dispose_children_and_finish();
}

// For −3.2 the magnitude form gives 3.2 and the clamped form 0; 150 gives 100 in both. NaN returns
// early because std::fmin would answer 100 for it.
double DiffNumBase::initial_number(double difference) const {
  // std::fmin/fmax pass a NaN through unchanged, which the texts then show without a point.
  if (style_.magnitude) return std::isnan(difference) ? difference : std::fmin(std::fabs(difference), 100.0);
  if (std::isnan(difference)) return difference;
  return std::clamp(difference, 0.0, 100.0);
}

vxk::Result<void> DiffNumBase::start(const AnimationSystem& animation, double difference) {
  check();
  Timeline timeline(animation, style_.speed_scaled ? speed() : 1.0);
  // The new variables stay local until scheduling succeeds, so an error return leaves the previous
  // slide, fade and number in place.
  const auto new_slide = timeline.variable(style_.slide_from);
  const auto new_fade = timeline.variable(0.0);
  const auto new_number = timeline.variable(initial_number(difference));
  if (style_.counts_down) {
    // Before speed scaling, the slide and the fade-in both end at 1.0 + 0.25 = 1.25 s. The number
    // holds for 1.75 s and reaches 0 at 2.75 s, exactly when the fade-out begins (1.0 + 0.25 + 0.5
    // + 1.0); that ends at 3.35 s. A change to one of these durations needs a matching change in
    // the other tracks.
    if (auto r = timeline.constant(new_slide, 1.0); !r) return r;
    if (auto r = timeline.accelerate_decelerate(new_slide, 0.25, 0.0, 0.2, 0.8); !r) return r;
    if (auto r = timeline.constant(new_fade, 1.0); !r) return r;
    if (auto r = timeline.linear(new_fade, 0.25, 1.0); !r) return r;
    if (auto r = timeline.constant(new_fade, 0.5); !r) return r;
    if (auto r = timeline.constant(new_fade, 1.0); !r) return r;
    if (auto r = timeline.linear(new_fade, 0.6, 0.0); !r) return r;
    if (auto r = timeline.constant(new_number, 1.0); !r) return r;
    if (auto r = timeline.constant(new_number, 0.25); !r) return r;
    if (auto r = timeline.constant(new_number, 0.5); !r) return r;
    if (auto r = timeline.linear(new_number, 1.0, 0.0); !r) return r;
  } else {
    // Slide and fade-in both end at 1.4 + 0.125 = 1.525 s. The number keeps its value and no
    // fade-out is scheduled.
    if (auto r = timeline.constant(new_slide, 1.4); !r) return r;
    if (auto r = timeline.accelerate_decelerate(new_slide, 0.125, 0.0, 0.2, 0.8); !r) return r;
    if (auto r = timeline.constant(new_fade, 1.4); !r) return r;
    if (auto r = timeline.linear(new_fade, 0.125, 1.0); !r) return r;
    if (auto r = timeline.constant(new_fade, 1.5); !r) return r;
    if (auto r = timeline.constant(new_number, 1.4); !r) return r;
    if (auto r = timeline.constant(new_number, 0.25); !r) return r;
  }
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  slide = new_slide;
  fade = new_fade;
  number = new_number;
  return {};
}

vxk::Result<void> DiffNumBase::update(AppContext&, RenderTargetWeak) {
  check();
  if (!number) return {};
  auto [head, tail] = split_after_point(signed_rate_text(style_.sign, value_or(number, 0.0)));
  integer_text = std::move(head);
  fraction_text = std::move(tail);
  return {};
}

DiffNumBase::Pieces DiffNumBase::pieces(float slide_px, vxk::graphics::SizeF head_size, vxk::graphics::SizeF tail_size,
                                        vxk::graphics::SizeF target) const {
  // With position and offset at 0, the plain style and a slide of 100, the head starts at (160,
  // −10). A head 100 wide is scaled to 80, so the tail starts at (240, 8): directly at the head's
  // right edge and 18 pixels lower.
  const float hx = position.x + offset.x + style_.head_dx + slide_px;
  const float hy = position.y + offset.y + style_.head_dy;
  const float k1 = style_.head_scale;
  const float k2 = style_.tail_scale;
  return {boxed(hx, hy, head_size.width, head_size.height, k1, k1, target),
          boxed(hx + head_size.width * k1, hy + 18.0f, tail_size.width, tail_size.height, k2, k2, target)};
}

vxk::Result<void> DiffNumBase::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // The plate counts too: a variant whose has_plate() is false draws no number either.
  if (!digits || !slide || !fade || !number || !has_plate()) return {};
  draw_plate(context, *target, camera);
  const auto a = static_cast<float>(value_or(slide, 0.0));
  // The layout is passed as a callback because the tail's place depends on the measured width of
  // the head.
  draw_split_number(
      *digits, integer_text, fraction_text, static_cast<float>(value_or(fade, 1.0)),
      [&](vxk::graphics::SizeF head, vxk::graphics::SizeF tail) { return pieces(a, head, tail, target->size); },
      context, *target, camera);
  return {};
}

}  // namespace zorvan_stages::stage08_result
