/*
 * Runs a fade as one animated opacity and one storyboard, both replaced at each start. A start
 * sets the phase and schedules the storyboard; update reads the storyboard's status to decide
 * visibility and the end of the phase; draw reads the opacity at that moment. The hide status ties
 * them together: it is the one storyboard status in which the cover is not shown.
 */
#include "eye_catch/fade_eye_catch.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {

// Update dereferences the storyboard without a null test, so a real one has to exist before the
// first start.
vxk::Result<フェード> フェード::new_(const vxk::RwLockEx<animation::AnimationSystem>& animation) {
  const auto system = animation.read();
  フェード fade;
  fade.variable_ = system->manager()->create_animation_variable(0.0);
  fade.storyboard_ = system->manager()->create_storyboard();
  return fade;
}

void フェード::set_image(SharedBitmap image) {
  check_disposed();
  image_ = std::move(image);
}

void フェード::set_color(vxk::graphics::ColorF color) {
  check_disposed();
  color_ = color;
}

// Only the phase and the image are reset; a colour set earlier survives activation.
vxk::Result<void> フェード::activate(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  image_.reset();
  return {};
}

vxk::Result<void> フェード::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  image_.reset();
  return {};
}

// The new variable and storyboard are stored only after scheduling has succeeded, so a failure
// leaves the previous pair in place. At speed factor 1 a closing fade reads 0.5 after 0.25 s.
vxk::Result<void> フェード::start(AppContext& context, EyeCatchPhase phase, std::int32_t hide_status, double from,
                                  double to) {
  phase_ = phase;
  hide_status_ = hide_status;
  const auto system = context.animation_system->read();
  visible_ = true;
  Timeline timeline(*system, speed());
  timeline.linear_failure = "IUIAnimationManager::CreateLinearTransition に失敗しました。";
  const auto variable = timeline.variable(from);
  if (auto r = timeline.linear(variable, kDuration, to); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  variable_ = variable;
  storyboard_ = timeline.storyboard();
  hide_status_ = hide_status;
  return {};
}

vxk::Result<void> フェード::start_close(AppContext& context, RenderTargetWeak) {
  check_disposed();
  // Hidden while merely scheduled, the cover stays up once the storyboard has finished, because
  // the screen must remain covered until the opening.
  return started(start(context, EyeCatchPhase::Closing, kStatusScheduled, 0.0, 1.0));
}

vxk::Result<void> フェード::start_open(AppContext& context, RenderTargetWeak) {
  check_disposed();
  // The reverse of closing: the cover already shows at full opacity while scheduled, and goes when
  // the storyboard is finished.
  return started(start(context, EyeCatchPhase::Opening, kStatusReady, 1.0, 0.0));
}

vxk::Result<void> フェード::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  // Comes first because after a failed start the stored storyboard is still the previous one, and
  // its status says nothing about this phase.
  if (end_failed_start()) {
    visible_ = false;
    return {};
  }
  const std::int32_t status = status_or_ready(*storyboard_);
  visible_ = status != hide_status_;
  if (status == kStatusReady) phase_ = finished(phase_);
  return {};
}

vxk::Result<void> フェード::draw(AppContext& context, RenderTargetWeak render_target, const std::optional<Camera>&) {
  check_disposed();
  if (!visible_ || start_failed_) return {};
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const float v = static_cast<float>(variable_->get_value());
  if (!image_) return draw_fade_cover(*graphics, *target, v, nullptr, color_);
  // The bitmap is shared with the stage, so its write lock is held until the cover has been drawn.
  const auto image = image_->write();
  return draw_fade_cover(*graphics, *target, v, &*image, color_);
}

void フェード::dispose() {
  check_disposed();
  image_.reset();
  variable_.reset();
  storyboard_.reset();
  dispose_children();
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
