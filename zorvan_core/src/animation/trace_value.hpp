#pragma once
// TraceValue: a number that follows a target. Each new target starts a linear glide from wherever the value
// is to the target over a fixed duration, on the animation system's manager; the value moves only when the
// animation system is updated (once per frame). Used on the frame thread "update" only; it must not outlive
// the animation system.
#include <memory>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>

namespace zorvan_core::animation {

class TraceValue {
 public:
  /// A value resting at `initial_value`; every glide lasts `duration` seconds. A dead `animation_system`
  /// stops the program.
  static vxk::Result<TraceValue> new_(std::weak_ptr<vxk::RwLockEx<AnimationSystem>> animation_system,
                                      double initial_value, double duration);

  /// Stores the target and glides to it from now. A failure is logged; the target is stored all the same.
  /// Stops the program once the animation system is gone.
  void set_target(double target);

  /// The value as of the animation system's last update.
  vxk::Result<double> value() const;

 private:
  TraceValue() = default;

  std::shared_ptr<vxk::animation::AnimationVariable> variable_;
  /// The storyboard scheduled last (at first an empty one that was never scheduled).
  std::shared_ptr<vxk::animation::Storyboard> storyboard_;
  std::weak_ptr<vxk::RwLockEx<AnimationSystem>> animation_system_;
  double target_ = 0.0;
  double duration_ = 0.0;
};

}  // namespace zorvan_core::animation
