/*
 * Builds and schedules storyboards for the result screen and keeps the running state of its
 * animated parts. A builder opens a storyboard on construction, takes transitions through one
 * shared `add`, and releases the storyboard to the caller from `schedule`. A part hands that
 * storyboard to `started`, and from then on its finished flag and the storyboard's status together
 * decide whether it is animating.
 */
#include "stage08_result/result_animation.hpp"

namespace zorvan_stages::stage08_result {

// The builder keeps a reference to the animation system, so the system and the lock it is read
// under must outlast the builder.
StoryboardBuilder::StoryboardBuilder(const AnimationSystem& animation)
    : animation_(animation), storyboard_(animation.manager()->create_storyboard()) {}

Variable StoryboardBuilder::variable(double initial) {
  return animation_.manager()->create_animation_variable(initial);
}

// Takes the library's result unopened, so a transition that could not be created and one that
// could not be appended reach the caller as the same kind of error.
vxk::Result<void> StoryboardBuilder::add(const Variable& v,
                                         vxk::Result<std::shared_ptr<vxk::animation::Transition>> t) {
  if (!t) return std::unexpected(std::move(t.error()));
  return storyboard_->add_transition(v, *t);
}

vxk::Result<void> StoryboardBuilder::constant(const Variable& v, double duration) {
  return add(v, animation_.transition_library()->create_constant_transition(duration));
}

vxk::Result<void> StoryboardBuilder::linear(const Variable& v, double duration, double final_value) {
  return add(v, animation_.transition_library()->create_linear_transition(duration, final_value));
}

vxk::Result<void> StoryboardBuilder::cubic(const Variable& v, double duration, double final_value,
                                           double final_velocity) {
  return add(v, animation_.transition_library()->create_cubic_transition(duration, final_value, final_velocity));
}

vxk::Result<void> StoryboardBuilder::accelerate_decelerate(const Variable& v, double duration, double final_value,
                                                           double acceleration_ratio, double deceleration_ratio) {
  return add(v, animation_.transition_library()->create_accelerate_decelerate_transition(
                    duration, final_value, acceleration_ratio, deceleration_ratio));
}

vxk::Result<void> StoryboardBuilder::discrete(const Variable& v, double delay, double final_value, double hold) {
  return add(v, animation_.transition_library()->create_discrete_transition(delay, final_value, hold));
}

vxk::Result<Storyboard> StoryboardBuilder::schedule() {
  // The start time is read first; if that fails, the storyboard stays unscheduled and the caller
  // receives the timer's error.
  auto now = animation_.timer()->get_time();
  if (!now) return std::unexpected(std::move(now.error()));
  if (auto r = storyboard_->schedule(*now); !r) return std::unexpected(std::move(r.error()));
  return storyboard_;
}

bool storyboard_running(const Storyboard& storyboard) {
  if (!storyboard) return false;
  const auto status = storyboard->get_status();
  return status && *status != vxk::animation::StoryboardStatus::Ready;
}

vxk::Result<void> finish_storyboard(const Storyboard& storyboard, double deadline) {
  if (!storyboard) return {};
  return storyboard->finish(deadline);
}

double value_or(const Variable& v, double fallback) { return v ? v->get_value() : fallback; }

bool AnimatedPart::is_animating() const {
  check();
  // The flag is tested first, so a skipped part stops counting as animating at once, even while
  // its storyboard still reports another status.
  return !animation_finished_ && storyboard_running(storyboard_);
}

vxk::Result<void> AnimatedPart::skip_animation() {
  check();
  if (animation_finished_) return {};
  // Set before finishing, so a failed finish is reported once and later skips return without
  // trying again.
  animation_finished_ = true;
  return finish_storyboard(storyboard_, 0.0);
}

void AnimatedPart::reset_animation() {
  // The storyboard is let go without being finished; use `skip_animation` when the variables have
  // to reach their end values.
  storyboard_.reset();
  animation_finished_ = true;
}

void AnimatedPart::started(Storyboard storyboard) {
  storyboard_ = std::move(storyboard);
  animation_finished_ = false;
}

}  // namespace zorvan_stages::stage08_result
