/*
 * Shows the completion rate either as a two-piece number or as the MAX picture, and animates
 * whichever form the rate selects. Activation loads the images for both forms and clears the
 * animation variables; start then picks the form, builds one storyboard that drives both, and
 * publishes its variables; draw reads them each time it runs. Starting before activation is no
 * use, because activation drops the variables again and draw does nothing without them.
 */
#include "stage08_result/completion_rate/completion_num_entity.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

using zorvan_stages_common::camera_of;

// Leaves the images alone, because activate calls this after loading them; deactivate and dispose
// reset those themselves.
void CompletionNumEntity::release() {
  slide.reset();
  fade.reset();
  spin.reset();
  pulse.reset();
  storyboard_.reset();
}

vxk::Result<void> CompletionNumEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  digits.reset();
  if (context.graphics_system) {
    auto sheet =
        vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(assets::kDigits),
                                          zorvan_stages_common::builtin(assets::kDigitsMap));
    if (sheet) digits = std::move(*sheet);
  }
  max_image.reset();
  max_image = zorvan_stages_common::load_texture(context, assets::kMax);
  is_max = false;
  release();
  animation_finished_ = true;
  return {};
}

vxk::Result<void> CompletionNumEntity::deactivate(AppContext&) {
  check();
  digits.reset();
  max_image.reset();
  release();
  return {};
}

void CompletionNumEntity::dispose() {
  check();
  digits.reset();
  max_image.reset();
  release();
  dispose_children_and_finish();
}

void CompletionNumEntity::set_texts(double rate) {
  if (rate < 100.0) {
    is_max = false;
    // Three characters reach just past the point in the padded text: 87.65 splits into "87." and
    // "65%", and 7.5 into " 7." and "50%".
    auto [head, tail] = split_at(rate_text(rate), 3);
    integer_text = std::move(head);
    fraction_text = std::move(tail);
  } else {  // 100 or more, and not a number
    is_max = true;
    integer_text.clear();
    fraction_text.clear();
  }
}

vxk::Result<void> CompletionNumEntity::start(const AnimationSystem& animation, double rate) {
  check();
  set_texts(rate);
  // Fixed seconds: the speed factor does not apply.
  Timeline timeline(animation, 1.0);
  const auto new_slide = timeline.variable(100.0);
  const auto new_fade = timeline.variable(0.0);
  const auto new_spin = timeline.variable(0.0);
  const auto new_pulse = timeline.variable(1.0);
  // The starting values last through this second. The fade is 0 then, so neither form is visible
  // while it waits 100 pixels to the right or at its largest scale.
  if (auto r = timeline.hold({&new_slide, &new_fade, &new_spin, &new_pulse}, 1.0); !r) return r;
  if (auto r = timeline.accelerate_decelerate(new_slide, 0.25, 0.0, 0.2, 0.8); !r) return r;
  if (auto r = timeline.linear(new_fade, 0.5, 1.0); !r) return r;
  if (auto r = timeline.linear(new_spin, 0.5, 2.0 * std::numbers::pi); !r) return r;
  if (auto r = timeline.accelerate_decelerate(new_pulse, 0.5, 0.0, 0.9, 0.1); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  // The members change only once scheduling has succeeded. After an early return they keep what
  // they held before, which right after activation is null, so nothing is drawn.
  slide = new_slide;
  fade = new_fade;
  spin = new_spin;
  pulse = new_pulse;
  return {};
}

// The tail starts where the enlarged head ends: a head 50 wide covers 80 pixels at 1.6, so the
// tail's left edge is at x + 80. Both pieces take the same slide and so move as one.
CompletionNumEntity::Pieces CompletionNumEntity::pieces(float slide_px, vxk::graphics::SizeF head_size,
                                                        vxk::graphics::SizeF tail_size,
                                                        vxk::graphics::SizeF target) const {
  const float x = position.x + offset.x + slide_px;
  const float y = position.y + offset.y;
  return {boxed(x, y, head_size.width, head_size.height, 1.6f, 1.6f, target),
          boxed(x + 1.6f * head_size.width, y + 50.0f, tail_size.width, tail_size.height, 1.0f, 1.0f, target)};
}

// Starts at 1.5 + 1 × 1 = 2.5 and ends at 1.5, since the pulse has reached 0. In between, the
// spin's full turn takes the cosine through zero twice, and the absolute value keeps the scale
// from falling below 1.5 there.
float CompletionNumEntity::max_scale() const {
  const float c = spin ? static_cast<float>(std::fabs(std::cos(spin->get_value()))) : 1.0f;
  const auto p = static_cast<float>(value_or(pulse, 1.0));
  return 1.5f + c * p;
}

// The centre does not depend on u, so the picture pulses in place. A 200 × 100 picture stays
// centred on (x0 + 200, y0 + 100).
vxk::math::Matrix4x4 CompletionNumEntity::max_transform(vxk::graphics::SizeF image, float u,
                                                        vxk::graphics::SizeF target) const {
  return centred(position.x + offset.x + 100.0f + image.width / 2.0f,
                 position.y + offset.y + 50.0f + image.height / 2.0f, u, u, target);
}

vxk::Result<void> CompletionNumEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Both images are required whichever form is shown. The digits exist only if activation had a
  // graphics system and could create the sheet.
  if (!digits || !max_image || !slide || !fade || !spin || !pulse) return {};
  if (!is_max) {
    const auto a = static_cast<float>(value_or(slide, 0.0));
    draw_split_number(
        *digits, integer_text, fraction_text, static_cast<float>(value_or(fade, 1.0)),
        [&](vxk::graphics::SizeF head, vxk::graphics::SizeF tail) { return pieces(a, head, tail, target->size); },
        context, *target, camera);
  } else {
    max_image->opacity = static_cast<float>(value_or(fade, 1.0));
    max_image->transform.value = max_transform(max_image->size, max_scale(), target->size);
    static_cast<void>(max_image->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate
