/*
 * Keeps the cover's opacity in an animation variable even for the closing that has no fade, so
 * both halves share one start, one update and one draw. The start functions set the hide status,
 * visibility and phase before scheduling, and update then follows the storyboard's status. Unlike
 * the plain fade, it holds no variable or storyboard until a start has succeeded, so the order of
 * the checks in update and draw matters.
 */
#include "eye_catch/fadeoutless_fade_eye_catch.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {

void FadeoutlessFadeEyeCatch::set_image(std::optional<vxk::graphics::Bitmap> image) {
  check_disposed();
  image_ = std::move(image);
}

vxk::Result<void> FadeoutlessFadeEyeCatch::activate(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  return {};
}

// Drops the animation objects as well as the picture, so a new start has to succeed before update
// may read a storyboard again.
vxk::Result<void> FadeoutlessFadeEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  image_.reset();
  variable_.reset();
  storyboard_.reset();
  return {};
}

// Builds a single linear transition from `from` to `to`. The time is read separately from
// scheduling so that a timer error can be told apart and reported differently for each half. The
// members are replaced last, so an early return keeps the old pair.
vxk::Result<void> FadeoutlessFadeEyeCatch::start(AppContext& context, double from, double seconds, double to,
                                                 bool closing) {
  const auto system = context.animation_system->read();
  Timeline timeline(*system, speed());
  const auto variable = timeline.variable(from);
  if (auto r = timeline.linear(variable, seconds, to); !r) return r;
  auto time = timeline.now();
  if (!time) {
    // The closing start passes the timer's error on as it is.
    if (closing) return vxk::fail(std::move(time.error()));
    return vxk::fail(time.error().context("IUIAnimationTimer::GetTime に失敗しました。"));
  }
  if (auto r = timeline.schedule_at(*time); !r) return r;
  variable_ = variable;
  storyboard_ = timeline.storyboard();
  return {};
}

vxk::Result<void> FadeoutlessFadeEyeCatch::start_close(AppContext& context, RenderTargetWeak) {
  check_disposed();
  // The finished storyboard must not hide the cover, which has to stay up while the stages change;
  // only the scheduled status does.
  hide_status_ = kStatusScheduled;
  visible_ = true;
  phase_ = EyeCatchPhase::Closing;
  // A transition without length: the next manager update makes the cover opaque and ends the storyboard.
  return started(start(context, 0.0, 0.0, 1.0, true));
}

vxk::Result<void> FadeoutlessFadeEyeCatch::start_open(AppContext& context, RenderTargetWeak) {
  check_disposed();
  // Here the finished status hides the cover. At speed factor 1 its opacity is 0.2 after 0.4 s and
  // 0.0 after 0.5 s.
  hide_status_ = kStatusReady;
  visible_ = true;
  phase_ = EyeCatchPhase::Opening;
  return started(start(context, 1.0, kOpenDuration, 0.0, false));
}

vxk::Result<void> FadeoutlessFadeEyeCatch::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  // Has to come before the storyboard test: if the very first start fails, there is no storyboard,
  // and the panic below would stop the program instead of ending the phase.
  if (end_failed_start()) {
    visible_ = false;
    return {};
  }
  if (!storyboard_) vxk::panic("バグ: ストーリーボードが None だぞ！");
  const std::int32_t status = status_or_ready(*storyboard_);
  visible_ = status != hide_status_;
  if (status == kStatusReady) phase_ = finished(phase_);
  return {};
}

vxk::Result<void> FadeoutlessFadeEyeCatch::draw(AppContext& context, RenderTargetWeak render_target,
                                                const std::optional<Camera>&) {
  check_disposed();
  // Also shields the variable test below, since `visible_` is already true when a start fails.
  if (!visible_ || start_failed_) return {};
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!variable_) vxk::panic("バグ: アニメーション変数が None だぞ！");
  const float v = static_cast<float>(variable_->get_value());
  // The picture belongs to this object, so a plain pointer is enough and no bitmap lock is taken;
  // null selects the colour.
  return draw_fade_cover(*graphics, *target, v, image_ ? &*image_ : nullptr, color_,
                         "ID2D1DeviceContext::CreateSolidColorBrush に失敗しました。");
}

void FadeoutlessFadeEyeCatch::dispose() {
  check_disposed();
  image_.reset();
  variable_.reset();
  storyboard_.reset();
  dispose_children();
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
