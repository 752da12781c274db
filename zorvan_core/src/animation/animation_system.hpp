#pragma once
// AnimationSystem: the owner of the animation manager, its timer and the transition library that every
// timed animation of the program is built from. Created and advanced on the frame thread "update"; the
// application context keeps it behind a RwLockEx (read for update and the accessors, write for dispose).
#include <memory>
#include <thread>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>

namespace zorvan_core::animation {

class AnimationSystem {
 public:
  /// The system, bound to the calling thread. `clock` replaces the timer's monotonic clock (tests).
  static vxk::Result<AnimationSystem> new_(vxk::animation::AnimationTimer::Clock clock = {});

  /// The objects; each stops the program with "バグ: AnimationSystem::… が None だぞ！" once disposed.
  const std::shared_ptr<vxk::animation::AnimationManager>& manager() const;
  const std::shared_ptr<vxk::animation::AnimationTimer>& timer() const;
  const std::shared_ptr<vxk::animation::TransitionLibrary>& transition_library() const;

  /// Advances the manager to the timer's time. Creating thread only: another thread, or a call after
  /// dispose, stops the program. A failed time query or update is returned.
  vxk::Result<void> update() const;

  /// Shuts the manager down (a failure is dropped) and releases the three objects; a second call stops.
  void dispose();
  bool is_disposed() const noexcept { return disposed_; }

 private:
  AnimationSystem() = default;

  std::thread::id creating_thread_;
  std::shared_ptr<vxk::animation::AnimationManager> manager_;
  std::shared_ptr<vxk::animation::AnimationTimer> timer_;
  std::shared_ptr<vxk::animation::TransitionLibrary> transition_library_;
  bool disposed_ = false;
};

}  // namespace zorvan_core::animation
