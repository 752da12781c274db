#pragma once
// The timed animations of the title and exit screens: a few variables, each moved by a list of constant,
// linear or discrete transitions, all in one storyboard scheduled at the animation timer's current time.
// Every duration is divided by the entity's animation speed.
#include <memory>
#include <span>
#include <vector>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>

namespace zorvan_stages_common {

/// One transition appended to variable `variable` (an index into the initial values).
struct TransitionStep {
  enum class Kind { Constant, Linear, Discrete };
  std::size_t variable = 0;
  Kind kind = Kind::Constant;
  /// Constant and linear: the duration; discrete: the delay (the hold is 0).
  double seconds = 0.0;
  /// Linear and discrete: the final value.
  double value = 0.0;
};

/// A scheduled storyboard and its variables, released together.
struct ScheduledAnimation {
  std::shared_ptr<vxk::animation::Storyboard> storyboard;
  std::vector<std::shared_ptr<vxk::animation::AnimationVariable>> variables;

  double value(std::size_t i) const { return variables.at(i)->get_value(); }
  /// Whether the storyboard has played to its end (the ready status).
  vxk::Result<bool> finished() const;
};

/// Creates the storyboard, then one variable per initial value, adds `steps` in order and schedules it now.
/// A refused call comes back as the error (named after the manager's operation); nothing is kept then.
vxk::Result<ScheduledAnimation> schedule_animation(const zorvan_core::animation::AnimationSystem& system,
                                                   std::span<const double> initial_values,
                                                   std::span<const TransitionStep> steps, float animation_speed);

}  // namespace zorvan_stages_common
