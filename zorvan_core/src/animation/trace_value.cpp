/*
 * Turns each new target into a one-transition storyboard scheduled on the shared animation system.
 * One variable lives as long as the value and is handed to every storyboard, so reading it gives
 * the current position whichever glide is running.
 */
#include "animation/trace_value.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan_core::animation {
namespace {

constexpr std::string_view kTarget = "zorvan_core::animation::trace_value";

}  // namespace

vxk::Result<TraceValue> TraceValue::new_(std::weak_ptr<vxk::RwLockEx<AnimationSystem>> animation_system,
                                         double initial_value, double duration) {
  TraceValue value;
  {
    const auto shared = vxk::upgrade_weak_or_panic(animation_system);
    // The guard is declared after the strong reference, so it is released first and the lock
    // cannot outlive its system.
    const auto system = shared->read();
    const auto& manager = system->manager();
    value.variable_ = manager->create_animation_variable(initial_value);
    value.storyboard_ = manager->create_storyboard();
  }
  value.animation_system_ = std::move(animation_system);
  value.target_ = initial_value;
  value.duration_ = duration;
  return value;
}

void TraceValue::set_target(double target) {
  target_ = target;

  const auto shared = animation_system_.lock();
  if (!shared) vxk::panic("バグ: AnimationSystem は既にドロップしています。");
  const auto system = shared->read();

  // Kept local until scheduling succeeds, so a failure at any step leaves the former storyboard in
  // place. With a duration of 2, a value halfway from 0 to 10 that is sent back to 0 takes 2
  // seconds for the remaining 5, half the earlier speed.
  auto storyboard = system->manager()->create_storyboard();
  auto transition = system->transition_library()->create_linear_transition(duration_, target_);
  if (!transition) {
    vxk::log::error(kTarget, "IUIAnimationTransitionLibrary::CreateLinearTransition: {}", transition.error());
    return;
  }
  if (auto added = storyboard->add_transition(variable_, *transition); !added) {
    vxk::log::error(kTarget, "IUIAnimationStoryboard::AddTransition: {}", added.error());
    return;
  }
  // The start time comes from the same timer that the system's update reads, so glide and updates
  // share one time base.
  const auto now = system->timer()->get_time();
  if (!now) {
    vxk::log::error(kTarget, "IUIAnimationTimer::GetTime: {}", now.error());
    return;
  }
  if (auto scheduled = storyboard->schedule(*now); !scheduled) {
    vxk::log::error(kTarget, "IUIAnimationStoryboard::Schedule: {}", scheduled.error());
    return;
  }
  // The previous storyboard is only let go: the new one has taken the variable over from now.
  storyboard_ = std::move(storyboard);
}

vxk::Result<double> TraceValue::value() const { return variable_->get_value(); }

}  // namespace zorvan_core::animation
