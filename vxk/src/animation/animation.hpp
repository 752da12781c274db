#pragma once
// A small storyboard animation library: a manager that advances animation variables to a time, a timer
// that gives that time, a library of transitions, and storyboards that schedule transitions on variables.
//
// Rules the game relies on:
// - Variables change only when the manager is updated; between updates they read the same value.
// - A storyboard is Building until scheduled, Scheduled until the first update after scheduling, then
//   Playing, and Ready once an update has reached its end (it may then be scheduled again).
// - Each transition starts from the value and velocity its variable has at that moment; a finished
//   transition reads exactly its final value.
// - Scheduling a storyboard on a variable another storyboard animates takes the variable over from the
//   new start time (the older storyboard is cut there).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::animation {

/// Storyboard statuses (the values callers compare with: Ready is 6).
enum class StoryboardStatus : std::int32_t {
  Building = 0,
  Scheduled = 1,
  Cancelled = 2,
  Playing = 3,
  Truncated = 4,
  Finished = 5,
  Ready = 6,
  InsufficientPriority = 7,
};

/// One step of a variable's motion. Made by the TransitionLibrary; each is used at most once.
class Transition {
 public:
  virtual ~Transition() = default;
  /// Fixes the start: the variable's value and velocity when the transition begins.
  virtual void begin(double initial_value, double initial_velocity) = 0;
  /// Length in seconds (known after begin).
  virtual double duration() const = 0;
  /// Value and velocity `t` seconds after the start, 0 ≤ t ≤ duration.
  virtual double value_at(double t) const = 0;
  virtual double velocity_at(double t) const = 0;
  double final_value() const { return value_at(duration()); }

  bool used = false;
};

class Storyboard;
class AnimationManager;

class AnimationVariable {
 public:
  /// The value as of the manager's last update.
  double get_value() const noexcept { return value_; }
  /// The value once every scheduled storyboard on this variable has ended.
  double get_final_value() const;
  /// The value rounded to the nearest integer (halves away from zero), saturating.
  std::int32_t get_integer_value() const noexcept;
  /// The velocity (units per second) as of the manager's last update.
  double get_velocity() const noexcept { return velocity_; }

  // Internal to the library.
  struct Segment {
    double t0 = 0, t1 = 0;          // real time span
    double local0 = 0, local1 = 0;  // transition time span it plays
    std::shared_ptr<Transition> transition;
    const Storyboard* owner = nullptr;
  };
  explicit AnimationVariable(double initial) : value_(initial), base_(initial) {}
  double value_at(double t) const;
  double velocity_at(double t) const;
  /// Cuts every segment at `t`: later ones go, one that spans `t` ends there holding its value.
  void truncate_at(double t);
  void refresh(double now);
  std::vector<Segment>& segments() { return segments_; }

 private:
  double value_;
  double velocity_ = 0;
  double base_;
  std::vector<Segment> segments_;
};

/// A point in a storyboard's time line that transitions can start at. Key frame 0 is the start.
struct KeyFrame {
  std::uint32_t index = 0;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
 public:
  explicit Storyboard(std::weak_ptr<AnimationManager> manager) : manager_(std::move(manager)) {}

  /// Appends a transition to the variable's sequence in this storyboard.
  Result<void> add_transition(const std::shared_ptr<AnimationVariable>& variable,
                              const std::shared_ptr<Transition>& transition);
  /// Adds a transition that starts at a key frame (or after the variable's previous transition, if later).
  Result<void> add_transition_at_key_frame(const std::shared_ptr<AnimationVariable>& variable,
                                           const std::shared_ptr<Transition>& transition, KeyFrame start);
  Result<KeyFrame> add_key_frame_at_offset(KeyFrame existing, double offset);
  Result<KeyFrame> add_key_frame_after_transition(const std::shared_ptr<Transition>& transition);

  /// Starts the storyboard at `time` (the timer's time, usually now).
  Result<void> schedule(double time);
  Result<StoryboardStatus> get_status() const;
  /// Makes the storyboard end at most `completion_deadline` seconds after the manager's current time,
  /// playing what is left faster; 0 ends it at the next update.
  Result<void> finish(double completion_deadline);
  /// Stops at once: the variables keep their current values.
  Result<void> abandon();

  // Internal to the library.
  double end_time() const;
  void on_update(double now);

 private:
  struct Entry {
    std::shared_ptr<AnimationVariable> variable;
    std::shared_ptr<Transition> transition;
    std::optional<std::uint32_t> key_frame;
  };
  struct KeyFrameDef {
    std::optional<std::uint32_t> base;  // offset from this key frame
    double offset = 0;
    std::shared_ptr<Transition> after;  // or: the end of this transition
  };
  std::weak_ptr<AnimationManager> manager_;
  std::vector<Entry> entries_;
  std::vector<KeyFrameDef> key_frames_{KeyFrameDef{}};
  std::vector<std::shared_ptr<AnimationVariable>> variables_;
  bool scheduled_ = false;
  bool updated_since_schedule_ = false;
  bool done_ = false;
  double start_ = 0;
};

class AnimationManager : public std::enable_shared_from_this<AnimationManager> {
 public:
  static std::shared_ptr<AnimationManager> create();

  std::shared_ptr<AnimationVariable> create_animation_variable(double initial_value);
  std::shared_ptr<Storyboard> create_storyboard();
  /// Moves every variable to `time` and updates the storyboards' statuses.
  Result<void> update(double time);
  /// The time of the last update.
  double current_time() const noexcept { return now_; }
  Result<void> shutdown();

  // Internal to the library.
  void track(std::shared_ptr<Storyboard> storyboard);

 private:
  AnimationManager() = default;
  double now_ = 0;
  bool shut_down_ = false;
  std::vector<std::weak_ptr<AnimationVariable>> variables_;
  std::vector<std::shared_ptr<Storyboard>> active_;
};

/// The clock of the animations, in seconds. Injectable for tests.
class AnimationTimer {
 public:
  using Clock = std::function<double()>;
  AnimationTimer();
  explicit AnimationTimer(Clock clock) : clock_(std::move(clock)) {}
  Result<double> get_time() const { return clock_(); }

 private:
  Clock clock_;
};

class TransitionLibrary {
 public:
  /// Jumps to the final value at once.
  Result<std::shared_ptr<Transition>> create_instantaneous_transition(double final_value) const;
  /// Holds the value for the duration.
  Result<std::shared_ptr<Transition>> create_constant_transition(double duration) const;
  /// Holds for `delay`, jumps to the final value and holds it for `hold`.
  Result<std::shared_ptr<Transition>> create_discrete_transition(double delay, double final_value, double hold) const;
  Result<std::shared_ptr<Transition>> create_linear_transition(double duration, double final_value) const;
  /// Linear at `speed` units per second, however far the final value is.
  Result<std::shared_ptr<Transition>> create_linear_transition_from_speed(double speed, double final_value) const;
  /// Speeds up from rest for the first `acceleration_ratio` of the time and slows to rest for the last
  /// `deceleration_ratio`.
  Result<std::shared_ptr<Transition>> create_accelerate_decelerate_transition(double duration, double final_value,
                                                                              double acceleration_ratio,
                                                                              double deceleration_ratio) const;
  /// Slows from the current velocity to rest exactly at the final value, within `maximum_duration`.
  Result<std::shared_ptr<Transition>> create_smooth_stop_transition(double maximum_duration, double final_value) const;
  /// A cubic curve from the current value and velocity to the final value and velocity.
  Result<std::shared_ptr<Transition>> create_cubic_transition(double duration, double final_value,
                                                              double final_velocity) const;
  /// Turns the velocity smoothly to its opposite, coming back to the starting value.
  Result<std::shared_ptr<Transition>> create_reversal_transition(double duration) const;
};

}  // namespace vxk::animation
