#pragma once
// Screen transitions ("eye catches"): the numbers of the kinds and phases, the operation set every kind
// implements, and what the kinds share: their phase and hide-status bookkeeping, the storyboard-status
// rule, and a builder for the storyboards they schedule.
//
// A kind keeps a hide status: the storyboard status at which it is not drawn (1 after a closing start, 6
// after an opening start). Each update reads the status of the kind's deciding storyboard; the kind is
// visible while that status differs from the hide status, and status 6 (ready) turns closing into closed
// and opening into opened.
//
// A start that fails leaves no storyboard that could ever report its end. So that a stage change never
// waits for ever on such a kind, its next update reports the phase the start aimed at (closed or opened)
// and it draws nothing until a later start succeeds.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace vxk::graphics {
class Bitmap;
class GraphicsSystem;
class RenderTargetTexture2D;
}  // namespace vxk::graphics

namespace zorvan_core::eye_catch {

using app_context::AppContext;
using entity_system::Camera;
using entity_system::EntityBase;
using entity_system::RenderTargetWeak;
using AnimationVariablePtr = std::shared_ptr<vxk::animation::AnimationVariable>;
using StoryboardPtr = std::shared_ptr<vxk::animation::Storyboard>;

/// The transition kinds a stage can start.
enum class EyeCatchKind : std::uint8_t {
  None = 0,
  Fade = 1,
  FadeoutlessFade = 2,
  FadeWithLogo = 3,
  Shutter = 4,
  RevolvingCurtainVantora = 5,
  HalfTurnBlack = 6,
  SongStart = 7,
};

enum class EyeCatchPhase : std::uint8_t {
  Idle = 0,
  /// Covering the screen.
  Closing = 1,
  /// Uncovering the screen.
  Opening = 2,
  Closed = 3,
  Opened = 4,
};

/// Storyboard statuses the kinds compare with.
inline constexpr std::int32_t kStatusScheduled = 1;
inline constexpr std::int32_t kStatusFinished = 5;
inline constexpr std::int32_t kStatusReady = 6;
/// The hide status of a kind as created.
inline constexpr std::int32_t kHideStatusAtCreation = kStatusFinished;

/// Closing becomes closed and opening becomes opened; any other phase stays.
constexpr EyeCatchPhase finished(EyeCatchPhase phase) {
  if (phase == EyeCatchPhase::Closing) return EyeCatchPhase::Closed;
  if (phase == EyeCatchPhase::Opening) return EyeCatchPhase::Opened;
  return phase;
}

/// The status of a storyboard as a number; a status that cannot be read counts as ready.
std::int32_t status_or_ready(const vxk::animation::Storyboard& storyboard);

/// The fades' picture over the whole target at opacity `v`: `image` stretched over it when there is one (a
/// draw that fails is tried again next frame), else a fill of `color` with alpha `v`. A brush that cannot be
/// made is an error, with `brush_failure` as its context when that is not empty.
vxk::Result<void> draw_fade_cover(const vxk::graphics::GraphicsSystem& graphics,
                                  const vxk::graphics::RenderTargetTexture2D& target, float v,
                                  vxk::graphics::Bitmap* image, vxk::graphics::ColorF color,
                                  std::string_view brush_failure = {});

/// Runs the steps in order and stops at the first failure, which it returns.
vxk::Result<void> run_steps(std::initializer_list<std::function<vxk::Result<void>()>> steps);

/// The operation set of a transition kind: the entity operations, then its own.
class EyeCatch : public entity_system::Entity {
 public:
  virtual EyeCatchPhase phase() const = 0;
  virtual std::int32_t hide_status() const = 0;
  virtual void set_hide_status(std::int32_t status) = 0;
  /// Makes the kind closing and schedules its closing storyboards at the animation timer's time.
  virtual vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) = 0;
  /// Makes the kind opening and schedules its opening storyboards.
  virtual vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) = 0;
};

/// What every kind keeps besides its own state. Every operation but `is_disposed` stops the program with
/// "バグ: 既に dispose されているぞ！" once the kind is disposed.
class EyeCatchBase : public EyeCatch {
 public:
  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  bool is_disposed() const override { return disposed_; }
  EyeCatchPhase phase() const override;
  std::int32_t hide_status() const override;
  void set_hide_status(std::int32_t status) override;

  /// Whether the last start failed (the kind then draws nothing and its next update ends the phase).
  bool start_failed() const noexcept { return start_failed_; }

 protected:
  void check_disposed(std::source_location loc = std::source_location::current()) const;
  /// Records the outcome of a start and passes it on.
  vxk::Result<void> started(vxk::Result<void> outcome);
  /// After a failed start: ends the phase at once. True when it did (the update has nothing more to do).
  bool end_failed_start();
  /// The generic part of dispose: each registered child locked and disposed.
  void dispose_children();
  /// The speed factor the durations are divided by.
  double speed() const noexcept { return static_cast<double>(base_.animation_speed); }

  EntityBase base_;
  EyeCatchPhase phase_ = EyeCatchPhase::Idle;
  std::int32_t hide_status_ = kHideStatusAtCreation;
  bool disposed_ = false;
  bool start_failed_ = false;
};

/// Builds one storyboard: variables with their initial values and, per variable, transitions that play one
/// after another from the storyboard's start. Every duration given is in seconds at speed factor 1 and is
/// divided by the speed factor. Failures come back with the name of the call that failed as context.
class Timeline {
 public:
  Timeline(const animation::AnimationSystem& system, double speed);

  AnimationVariablePtr variable(double initial_value) const;
  vxk::Result<void> constant(const AnimationVariablePtr& variable, double seconds);
  vxk::Result<void> linear(const AnimationVariablePtr& variable, double seconds, double final_value);
  vxk::Result<void> discrete(const AnimationVariablePtr& variable, double delay, double final_value, double hold);
  vxk::Result<void> accelerate_decelerate(const AnimationVariablePtr& variable, double seconds, double final_value,
                                          double acceleration_ratio, double deceleration_ratio);
  vxk::Result<void> smooth_stop(const AnimationVariablePtr& variable, double maximum_seconds, double final_value);
  /// A cubic curve to `final_value`, arriving at `final_velocity` (units per second, not scaled).
  vxk::Result<void> cubic(const AnimationVariablePtr& variable, double seconds, double final_value,
                          double final_velocity);
  /// One constant transition of `seconds` for each variable, in the order given.
  vxk::Result<void> hold(std::initializer_list<const AnimationVariablePtr*> variables, double seconds);
  /// The animation timer's current time.
  vxk::Result<double> now() const;
  /// Schedules the storyboard at `time` (seconds of the animation timer).
  vxk::Result<void> schedule_at(double time);
  /// Schedules the storyboard at the timer's current time.
  vxk::Result<void> schedule_now();

  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }
  /// The context of a failed linear transition (kinds name that call differently in their messages).
  std::string linear_failure = "IUIAnimationTransitionLibrary::CreateLinearTransition に失敗しました。";

 private:
  vxk::Result<void> add(const AnimationVariablePtr& variable,
                        vxk::Result<std::shared_ptr<vxk::animation::Transition>> transition,
                        const std::string& failure);

  std::shared_ptr<vxk::animation::AnimationManager> manager_;
  std::shared_ptr<vxk::animation::AnimationTimer> timer_;
  std::shared_ptr<vxk::animation::TransitionLibrary> library_;
  double speed_;
  StoryboardPtr storyboard_;
};

}  // namespace zorvan_core::eye_catch
