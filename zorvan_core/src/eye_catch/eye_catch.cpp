/*
 * Supplies the shared working parts of the screen transitions: a full-target fade picture,
 * bookkeeping for phases and failed starts, and a builder for animation storyboards. A start
 * builds storyboards through a timeline, adds transitions per variable, then schedules them. The
 * outcome is recorded, so a later update can either follow the storyboard's status or end the
 * phase at once. Errors travel back as results, while use after disposal and a missing canvas stop
 * the program.
 */
#include "eye_catch/eye_catch.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/bitmap.hpp>
#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_core::eye_catch {

// The fallback matters to an update that waits for ready: an unreadable status ends the phase
// instead of holding it open.
std::int32_t status_or_ready(const vxk::animation::Storyboard& storyboard) {
  const auto status = storyboard.get_status();
  return status ? static_cast<std::int32_t>(*status) : kStatusReady;
}

vxk::Result<void> draw_fade_cover(const vxk::graphics::GraphicsSystem& graphics,
                                  const vxk::graphics::RenderTargetTexture2D& target, float v,
                                  vxk::graphics::Bitmap* image, vxk::graphics::ColorF color,
                                  std::string_view brush_failure) {
  const float w = target.size.width;
  const float h = target.size.height;
  if (image != nullptr) {
    image->opacity = v;
    image->position = {0.0f, 0.0f};
    // A 960x540 image on a 1920x1080 target gets scale 2 on both axes. The axes scale separately,
    // so an image of another aspect ratio is distorted.
    image->scale = {w / image->size.width, h / image->size.height};
    static_cast<void>(image->draw(graphics));
    return {};
  }
  const auto& canvas = graphics.canvas();
  if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  vxk::graphics::CanvasPass pass(*canvas, target.bitmap);
  // The alpha of `color` is ignored; `v` takes its place.
  auto brush = canvas->create_solid_color_brush({color.r, color.g, color.b, v});
  if (!brush) {
    if (brush_failure.empty()) return vxk::fail(std::move(brush.error()));
    return vxk::fail(brush.error().context(std::string(brush_failure)));
  }
  canvas->fill_rectangle({0.0f, 0.0f, w, h}, **brush);
  // An error of ending the pass is dropped: the next frame draws again.
  static_cast<void>(pass.end());
  return {};
}

// A step's body runs when its turn comes, so a later step may rely on what earlier ones built.
// Steps already run are not undone on failure.
vxk::Result<void> run_steps(std::initializer_list<std::function<vxk::Result<void>()>> steps) {
  for (const auto& step : steps) {
    if (auto r = step(); !r) return r;
  }
  return {};
}

// --- EyeCatchBase --------------------------------------------------------------------------------

void EyeCatchBase::check_disposed(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

const EntityBase& EyeCatchBase::base() const {
  // The default position argument is evaluated here, so the panic names this line and not the code
  // that called `base`.
  check_disposed();
  return base_;
}

EntityBase& EyeCatchBase::base_mut() {
  check_disposed();
  return base_;
}

EyeCatchPhase EyeCatchBase::phase() const {
  check_disposed();
  return phase_;
}

std::int32_t EyeCatchBase::hide_status() const {
  check_disposed();
  return hide_status_;
}

void EyeCatchBase::set_hide_status(std::int32_t status) {
  check_disposed();
  hide_status_ = status;
}

// A success also clears the flag left by an earlier failed start.
vxk::Result<void> EyeCatchBase::started(vxk::Result<void> outcome) {
  start_failed_ = !outcome.has_value();
  return outcome;
}

// The flag stays set, so later updates also return true; repeating is harmless because a closed or
// opened phase maps to itself.
bool EyeCatchBase::end_failed_start() {
  if (!start_failed_) return false;
  phase_ = finished(phase_);
  return true;
}

void EyeCatchBase::dispose_children() {
  for (const auto& child : base_.children) {
    // The strong handle keeps the cell alive until its guard, a temporary of the next statement,
    // has unlocked the mutex.
    const auto strong = vxk::upgrade_weak_or_panic(child.entity);
    strong->lock()->dispose();
  }
}

// --- Timeline ------------------------------------------------------------------------------------

Timeline::Timeline(const animation::AnimationSystem& system, double speed)
    : manager_(system.manager()),
      timer_(system.timer()),
      library_(system.transition_library()),
      speed_(speed),
      storyboard_(manager_->create_storyboard()) {}

AnimationVariablePtr Timeline::variable(double initial_value) const {
  return manager_->create_animation_variable(initial_value);
}

// Takes the creation result unopened, so both failures are handled here: `failure` describes
// making the transition, the fixed text describes adding it. Transitions of one variable play in
// the order of these calls.
vxk::Result<void> Timeline::add(const AnimationVariablePtr& variable,
                                vxk::Result<std::shared_ptr<vxk::animation::Transition>> transition,
                                const std::string& failure) {
  if (!transition) return vxk::fail(transition.error().context(failure));
  if (auto added = storyboard_->add_transition(variable, *transition); !added) {
    return vxk::fail(added.error().context("IUIAnimationStoryboard::AddTransition に失敗しました。"));
  }
  return {};
}

vxk::Result<void> Timeline::constant(const AnimationVariablePtr& variable, double seconds) {
  return add(variable, library_->create_constant_transition(seconds / speed_),
             "IUIAnimationTransitionLibrary::CreateConstantTransition に失敗しました。");
}

vxk::Result<void> Timeline::linear(const AnimationVariablePtr& variable, double seconds, double final_value) {
  return add(variable, library_->create_linear_transition(seconds / speed_, final_value), linear_failure);
}

vxk::Result<void> Timeline::discrete(const AnimationVariablePtr& variable, double delay, double final_value,
                                     double hold) {
  // Delay and hold are both durations and both scale: at speed 2, a delay of 0.5 and a hold of 1.5
  // become 0.25 and 0.75.
  return add(variable, library_->create_discrete_transition(delay / speed_, final_value, hold / speed_),
             "IUIAnimationTransitionLibrary::CreateDiscreteTransition に失敗しました。");
}

vxk::Result<void> Timeline::accelerate_decelerate(const AnimationVariablePtr& variable, double seconds,
                                                  double final_value, double acceleration_ratio,
                                                  double deceleration_ratio) {
  return add(variable,
             library_->create_accelerate_decelerate_transition(seconds / speed_, final_value, acceleration_ratio,
                                                               deceleration_ratio),
             "IUIAnimationTransitionLibrary::CreateAccelerateDecelerateTransition に失敗しました。");
}

vxk::Result<void> Timeline::smooth_stop(const AnimationVariablePtr& variable, double maximum_seconds,
                                        double final_value) {
  return add(variable, library_->create_smooth_stop_transition(maximum_seconds / speed_, final_value),
             "IUIAnimationTransitionLibrary::CreateSmoothStopTransition に失敗しました。");
}

vxk::Result<void> Timeline::cubic(const AnimationVariablePtr& variable, double seconds, double final_value,
                                  double final_velocity) {
  // Since the velocity is not scaled, a nonzero one changes the curve's shape with the speed: at
  // speed 2 the curve has half the time but arrives equally fast.
  return add(variable, library_->create_cubic_transition(seconds / speed_, final_value, final_velocity),
             "IUIAnimationTransitionLibrary::CreateCubicTransition に失敗しました。");
}

// The pointers must not be null. After a failure, the variables before the failing one keep their
// added transition.
vxk::Result<void> Timeline::hold(std::initializer_list<const AnimationVariablePtr*> variables, double seconds) {
  for (const auto* v : variables) {
    if (auto r = constant(*v, seconds); !r) return r;
  }
  return {};
}

vxk::Result<double> Timeline::now() const { return timer_->get_time(); }

// `time` is a point on the timer's clock, not a duration, so the speed factor does not apply.
vxk::Result<void> Timeline::schedule_at(double time) {
  if (auto r = storyboard_->schedule(time); !r) {
    return vxk::fail(r.error().context("IUIAnimationStoryboard::Schedule に失敗しました。"));
  }
  return {};
}

// Storyboards that must start together should share one `now` value through `schedule_at`, because
// separate calls here each read the timer again.
vxk::Result<void> Timeline::schedule_now() {
  auto time = now();
  if (!time) return vxk::fail(std::move(time.error()));
  return schedule_at(*time);
}

}  // namespace zorvan_core::eye_catch
