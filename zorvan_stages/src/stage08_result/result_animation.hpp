#pragma once
// Storyboard helpers of the result screen's animated elements: a builder that creates the variables and
// appends their transitions in order, and the common state of the completion-rate parts (placement, one
// storyboard, the finished flag) with their `is_animating` and `skip_animation` rules.
#include <memory>
#include <optional>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::animation::AnimationSystem;
using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::EntityBase;
using zorvan_stages_common::EntityCell;
using zorvan_stages_common::EntityChild;
using zorvan_stages_common::Matrix4x4;
using zorvan_stages_common::PointF;
using zorvan_stages_common::RectangleMap;
using zorvan_stages_common::RectF;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::SizeF;
using zorvan_stages_common::Texture2D;
using zorvan_stages_common::TextureDrawParam;
using Variable = std::shared_ptr<vxk::animation::AnimationVariable>;
using Storyboard = std::shared_ptr<vxk::animation::Storyboard>;

/// Builds one storyboard: each call appends a transition after the variable's previous one. Durations are
/// taken as given (callers divide by the animation speed where the element does).
class StoryboardBuilder {
 public:
  /// A new storyboard of the system's manager (the caller holds the system's read lock).
  explicit StoryboardBuilder(const AnimationSystem& animation);

  Variable variable(double initial);
  vxk::Result<void> constant(const Variable& v, double duration);
  vxk::Result<void> linear(const Variable& v, double duration, double final_value);
  vxk::Result<void> cubic(const Variable& v, double duration, double final_value, double final_velocity);
  vxk::Result<void> accelerate_decelerate(const Variable& v, double duration, double final_value,
                                          double acceleration_ratio, double deceleration_ratio);
  vxk::Result<void> discrete(const Variable& v, double delay, double final_value, double hold);
  /// Schedules the storyboard at the timer's present time and hands it over.
  vxk::Result<Storyboard> schedule();

 private:
  vxk::Result<void> add(const Variable& v, vxk::Result<std::shared_ptr<vxk::animation::Transition>> t);
  const AnimationSystem& animation_;
  Storyboard storyboard_;
};

/// A part of the play information for writing: every part carries its own lock, so a part is written under
/// the record's read lock (which is all a stage holds of it).
template <class T>
vxk::RwLockEx<T>& play_info_part(const vxk::RwLockEx<T>& part) {
  return const_cast<vxk::RwLockEx<T>&>(part);
}

/// Whether a storyboard still runs: present and its status readable and not Ready.
bool storyboard_running(const Storyboard& storyboard);
/// Finishes a present storyboard with the deadline; nothing for an absent one.
vxk::Result<void> finish_storyboard(const Storyboard& storyboard, double deadline);
/// A variable's value, or `fallback` when it is absent.
double value_or(const Variable& v, double fallback);

/// What every animated completion-rate part carries. `is_animating`: the finished flag is clear, a
/// storyboard is held and it reports a status other than Ready (a failed query counts as not animating).
/// `skip_animation`: once per start, sets the flag and finishes the storyboard with deadline 0.0.
class AnimatedPart : public zorvan_stages_common::Widget {
 public:
  PointF position;
  PointF offset;

  bool is_animating() const;
  vxk::Result<void> skip_animation();

 protected:
  /// Drops the storyboard and sets the finished flag (what `activate` does).
  void reset_animation();
  /// Takes over a started storyboard and clears the finished flag.
  void started(Storyboard storyboard);
  double speed() const { return static_cast<double>(base_.animation_speed); }

  Storyboard storyboard_;
  bool animation_finished_ = true;
};

}  // namespace zorvan_stages::stage08_result
