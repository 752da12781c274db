/*
 * Creates the manager, timer and transition library as one set, hands them out through checked
 * accessors and releases them together. The per-frame path runs from the timer's current time into
 * the manager's update. The accessors test their own pointer, while update and dispose test the
 * disposed flag first.
 */
#include "animation/animation_system.hpp"

#include <vxk/src/core/panic.hpp>

namespace zorvan_core::animation {

using namespace vxk::animation;

vxk::Result<AnimationSystem> AnimationSystem::new_(AnimationTimer::Clock clock) {
  AnimationSystem system;
  system.manager_ = AnimationManager::create();
  system.timer_ = clock ? std::make_shared<AnimationTimer>(std::move(clock)) : std::make_shared<AnimationTimer>();
  system.transition_library_ = std::make_shared<TransitionLibrary>();
  system.creating_thread_ = std::this_thread::get_id();
  system.disposed_ = false;
  return system;
}

const std::shared_ptr<AnimationManager>& AnimationSystem::manager() const {
  if (!manager_) vxk::panic("バグ: AnimationSystem::Manager が None だぞ！");
  return manager_;
}

const std::shared_ptr<AnimationTimer>& AnimationSystem::timer() const {
  if (!timer_) vxk::panic("バグ: AnimationSystem::Timer が None だぞ！");
  return timer_;
}

const std::shared_ptr<TransitionLibrary>& AnimationSystem::transition_library() const {
  if (!transition_library_) vxk::panic("バグ: AnimationSystem::TransitionLibrary が None だぞ！");
  return transition_library_;
}

vxk::Result<void> AnimationSystem::update() const {
  if (disposed_) vxk::panic_disposed();
  if (std::this_thread::get_id() != creating_thread_) vxk::panic("生成スレッドと異なるスレッドで呼び出されたぞ！");
  auto time = timer()->get_time();
  if (!time) return std::unexpected(std::move(time.error()));
  return manager()->update(*time);
}

void AnimationSystem::dispose() {
  if (disposed_) vxk::panic_disposed();
  // The shutdown has to precede the resets, because manager() panics once its pointer is null. The
  // resets drop only this object's references; a shared pointer copied elsewhere keeps its object
  // alive.
  static_cast<void>(manager()->shutdown());
  transition_library_.reset();
  timer_.reset();
  manager_.reset();
  disposed_ = true;
}

}  // namespace zorvan_core::animation
