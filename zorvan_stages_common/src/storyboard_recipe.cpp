/*
 * Builds one storyboard out of plain values and steps and starts it at once, so callers handle
 * only numbers and indices. Steps naming the same variable play one after the other, while
 * different variables move side by side. The caller then polls value and finished on the returned
 * object.
 */
#include "storyboard_recipe.hpp"

namespace zorvan_stages_common {

vxk::Result<bool> ScheduledAnimation::finished() const {
  // A failed status query returns an error rather than false, so it can't be mistaken for an
  // animation still playing.
  auto status = storyboard->get_status();
  if (!status) return vxk::fail(status.error().context("IUIAnimationStoryboard::GetStatus"));
  return *status == vxk::animation::StoryboardStatus::Ready;
}

vxk::Result<ScheduledAnimation> schedule_animation(const zorvan_core::animation::AnimationSystem& system,
                                                   std::span<const double> initial_values,
                                                   std::span<const TransitionStep> steps, float animation_speed) {
  const auto& manager = system.manager();
  const auto& library = system.transition_library();
  // Durations are divided by this, so 1.0 s at speed 2 lasts 0.5 s; it must not be zero.
  const double speed = static_cast<double>(animation_speed);
  ScheduledAnimation built;
  built.storyboard = manager->create_storyboard();
  for (const double initial : initial_values) built.variables.push_back(manager->create_animation_variable(initial));
  for (const auto& step : steps) {
    using Kind = TransitionStep::Kind;
    auto transition = step.kind == Kind::Constant ? library->create_constant_transition(step.seconds / speed)
                      : step.kind == Kind::Linear
                          ? library->create_linear_transition(step.seconds / speed, step.value)
                          : library->create_discrete_transition(step.seconds / speed, step.value, 0.0);
    if (!transition) return vxk::fail(transition.error().context("IUIAnimationTransitionLibrary::CreateTransition"));
    // An index beyond the initial values makes at() throw instead of returning an error.
    if (auto added = built.storyboard->add_transition(built.variables.at(step.variable), *transition); !added) {
      return vxk::fail(added.error().context("IUIAnimationStoryboard::AddTransition"));
    }
  }
  // Read after all transitions are added, so the time spent building isn't taken off the
  // animation.
  const auto now = system.timer()->get_time();
  if (!now) return vxk::fail(now.error().context("IUIAnimationTimer::GetTime"));
  if (auto scheduled = built.storyboard->schedule(*now); !scheduled) {
    return vxk::fail(scheduled.error().context("IUIAnimationStoryboard::Schedule"));
  }
  return built;
}

}  // namespace zorvan_stages_common
