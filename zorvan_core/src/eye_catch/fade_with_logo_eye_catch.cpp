/*
 * Combines an inner fade, which draws the cover and owns the phase, with a logo child that has a
 * storyboard of its own. A start launches the fade first and the logo second. Update advances the
 * fade, then copies the logo's visibility and opacity from the animation into the child.
 * Activation must come before update, since it creates the logo's variable and storyboard.
 */
#include "eye_catch/fade_with_logo_eye_catch.hpp"

#include <vxk/src/core/panic.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {

ロゴ付きフェード::ロゴ付きフェード(フェード fade)
    : fade_(std::move(fade)), logo_(entity_system::make_entity<SimpleLogoEntity>()) {
  // The child list gets a weak reference only; `logo_` is what keeps the entity alive.
  base_.add_child(entity_system::EntityChild::new_(entity_system::EntityWeak(logo_), 0.0, 10.0, true));
}

vxk::Result<ロゴ付きフェード> ロゴ付きフェード::new_(const vxk::RwLockEx<animation::AnimationSystem>& animation) {
  auto fade = フェード::new_(animation);
  if (!fade) return vxk::fail(std::move(fade.error()));
  return ロゴ付きフェード(std::move(*fade));
}

void ロゴ付きフェード::set_color(vxk::graphics::ColorF color) {
  check_disposed();
  fade_.set_color(color);
}

vxk::Result<void> ロゴ付きフェード::activate(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  {
    const auto system = context.animation_system->read();
    variable_ = system->manager()->create_animation_variable(kLogoOpacity);
    storyboard_ = system->manager()->create_storyboard();
  }
  logo_->lock_typed()->set_position(SimpleLogoEntity::kX, SimpleLogoEntity::kY);
  return fade_.activate(context, std::move(render_target));
}

vxk::Result<void> ロゴ付きフェード::deactivate(AppContext& context) {
  check_disposed();
  // From here until the next activation or successful start, update would stop the program.
  variable_.reset();
  storyboard_.reset();
  return fade_.deactivate(context);
}

EyeCatchPhase ロゴ付きフェード::phase() const {
  check_disposed();
  return fade_.phase();
}

vxk::Result<void> ロゴ付きフェード::start_logo(AppContext& context, bool closing) {
  const auto system = context.animation_system->read();
  Timeline timeline(*system, speed());
  timeline.linear_failure = "IUIAnimationManager::CreateLinearTransition に失敗しました。";
  const auto variable = timeline.variable(kLogoOpacity);
  if (closing) {
    if (auto r = timeline.constant(variable, 0.5); !r) return r;
  } else {
    if (auto r = timeline.constant(variable, 0.25); !r) return r;
    if (auto r = timeline.linear(variable, 0.25, 0.0); !r) return r;
  }
  if (auto r = timeline.schedule_now(); !r) return r;
  variable_ = variable;
  storyboard_ = timeline.storyboard();
  // As with the fade, closing keeps the logo up after the end, while opening hides it there.
  hide_status_ = closing ? kStatusScheduled : kStatusReady;
  return {};
}

vxk::Result<void> ロゴ付きフェード::start_close(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  // A failed start of the fade also keeps the logo hidden (the fade itself then ends the phase).
  if (auto r = fade_.start_close(context, std::move(render_target)); !r) return started(std::move(r));
  return started(start_logo(context, true));
}

vxk::Result<void> ロゴ付きフェード::start_open(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  if (auto r = fade_.start_open(context, std::move(render_target)); !r) return started(std::move(r));
  return started(start_logo(context, false));
}

vxk::Result<void> ロゴ付きフェード::update(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  static_cast<void>(fade_.update(context, std::move(render_target)));
  if (!storyboard_ || !variable_) vxk::panic("バグ: ロゴのストーリーボードが None だぞ！");
  // After a failed start the logo stays hidden; the fade alone decides the phase.
  const std::int32_t status = start_failed_ ? hide_status_ : status_or_ready(*storyboard_);
  logo_visible_ = status != hide_status_;
  base_.set_child_enabled(logo_, logo_visible_);
  const double value = variable_->get_value();
  // The logo does not read the animation itself, so its opacity is copied over on every update.
  logo_->lock_typed()->set_opacity(static_cast<float>(value));
  return {};
}

vxk::Result<void> ロゴ付きフェード::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check_disposed();
  // Draws the cover alone; the logo is a child and is left to the entity system.
  return fade_.draw(context, std::move(render_target), camera);
}

void ロゴ付きフェード::dispose() {
  check_disposed();
  // The inner fade is a plain member and not a child, so `dispose_children` would not reach it.
  fade_.dispose();
  variable_.reset();
  storyboard_.reset();
  dispose_children();
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
