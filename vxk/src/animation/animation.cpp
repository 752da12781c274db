/*
 * Moves numeric variables along timed curves. A transition is a curve that learns its starting
 * value and velocity only when a storyboard is scheduled, because these come from whatever the
 * variable is doing at that moment. Scheduling turns the storyboard's entries into segments on
 * each variable, and a segment maps a span of global time onto the transition's local time. Those
 * segments are the shared state: a later storyboard cuts them, finishing squeezes them, abandoning
 * clips them, and a storyboard reads them back to learn when it ends. The manager's update then
 * samples the live variables at a single time and lets go of completed storyboards.
 */
#include "animation/animation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "core/numeric.hpp"

namespace vxk::animation {
namespace {

// Rejects NaN and infinity as well as negatives; zero is allowed, so the curves must cope with an
// empty duration.
bool valid_duration(double d) { return std::isfinite(d) && d >= 0.0; }

Unexpected invalid(const char* what) { return fail(hresult::E_INVALIDARG, what); }

// Every transition keeps its exact final value so that a finished transition reads exactly it.
class BasicTransition : public Transition {
 public:
  // Must run before any other query: durations and coefficients depend on the starting state.
  // Calling it again recomputes everything, which is what happens when a completed storyboard is
  // scheduled a second time.
  void begin(double initial_value, double initial_velocity) override {
    v0_ = initial_value;
    vel0_ = initial_velocity;
    prepare();
  }
  double duration() const override { return duration_; }
  // The test is >=, so with a zero duration every t from 0 up reads end_ and curve() is not
  // entered. That is what lets the subclasses divide by duration_ without checking it.
  double value_at(double t) const override { return t >= duration_ ? end_ : curve(t); }
  double velocity_at(double t) const override { return t >= duration_ ? end_velocity_ : slope(t); }

 protected:
  // Has to set duration_, end_ and end_velocity_ from v0_ and vel0_; begin() has already stored
  // those two.
  virtual void prepare() = 0;
  virtual double curve(double t) const = 0;
  virtual double slope(double t) const = 0;
  double v0_ = 0, vel0_ = 0, duration_ = 0, end_ = 0, end_velocity_ = 0;
};

class Instantaneous final : public BasicTransition {
 public:
  explicit Instantaneous(double final_value) : final_(final_value) {}
  void prepare() override { duration_ = 0, end_ = final_, end_velocity_ = 0; }
  double curve(double) const override { return final_; }
  double slope(double) const override { return 0; }

 private:
  double final_;
};

// Holds the starting value for a while, which works as a pause between two transitions of the same
// variable.
class Constant final : public BasicTransition {
 public:
  explicit Constant(double d) : d_(d) {}
  void prepare() override { duration_ = d_, end_ = v0_, end_velocity_ = 0; }
  double curve(double) const override { return v0_; }
  double slope(double) const override { return 0; }

 private:
  double d_;
};

// Waits, jumps, then holds. With delay 1 and hold 2 the duration is 3: t = 0.9 still reads the
// starting value and t = 1 already reads the final one.
class Discrete final : public BasicTransition {
 public:
  Discrete(double delay, double final_value, double hold) : delay_(delay), final_(final_value), hold_(hold) {}
  void prepare() override { duration_ = delay_ + hold_, end_ = final_, end_velocity_ = 0; }
  double curve(double t) const override { return t < delay_ ? v0_ : final_; }
  double slope(double) const override { return 0; }

 private:
  double delay_, final_, hold_;
};

class Linear final : public BasicTransition {
 public:
  Linear(double d, double final_value, double speed) : d_(d), final_(final_value), speed_(speed) {}
  void prepare() override {
    // A positive speed takes precedence over d_, and the duration then depends on the distance:
    // from 10 to 40 at speed 15 takes 2 seconds. Already being at the final value gives duration
    // 0, hence the guard on the end velocity below.
    duration_ = speed_ > 0 ? std::abs(final_ - v0_) / speed_ : d_;
    end_ = final_;
    end_velocity_ = duration_ > 0 ? (final_ - v0_) / duration_ : 0;
  }
  double curve(double t) const override { return v0_ + (final_ - v0_) * (t / duration_); }
  double slope(double) const override { return (final_ - v0_) / duration_; }

 private:
  double d_, final_, speed_;
};

// Velocity follows a trapezoid: it ramps up from zero over ta_, cruises at peak_, and ramps down
// to zero over td_. The variable's incoming velocity is ignored.
class AccelerateDecelerate final : public BasicTransition {
 public:
  AccelerateDecelerate(double d, double final_value, double a, double b) : d_(d), final_(final_value), a_(a), b_(b) {}
  void prepare() override {
    duration_ = d_, end_ = final_, end_velocity_ = 0;
    ta_ = a_ * d_;
    td_ = b_ * d_;
    // The area under the trapezoid must equal the distance, which fixes the peak. Moving 30 in 4
    // seconds with both ratios 0.25 gives 30 / (4 * 0.75) = 10: the ramps cover 5 each and the 2
    // second cruise covers 20. The library keeps the ratios' sum at 1 or below, so the bracket is
    // at least 0.5.
    peak_ = d_ > 0 ? (final_ - v0_) / (d_ * (1.0 - a_ / 2.0 - b_ / 2.0)) : 0;
  }
  double curve(double t) const override {
    // A zero ta_ makes this test false for t >= 0, so the division by ta_ is skipped. A zero td_
    // is likewise harmless, since cruise_end then equals the duration and value_at() answers from
    // there on.
    if (t < ta_) return v0_ + 0.5 * (peak_ / ta_) * t * t;
    double x = v0_ + 0.5 * peak_ * ta_;
    double cruise_end = duration_ - td_;
    if (t < cruise_end) return x + peak_ * (t - ta_);
    x += peak_ * (cruise_end - ta_);
    double u = t - cruise_end;
    return x + peak_ * u - 0.5 * (peak_ / td_) * u * u;
  }
  double slope(double t) const override {
    if (t < ta_) return peak_ * t / ta_;
    double cruise_end = duration_ - td_;
    if (t < cruise_end) return peak_;
    return peak_ * (1.0 - (t - cruise_end) / td_);
  }

 private:
  double d_, final_, a_, b_, ta_ = 0, td_ = 0, peak_ = 0;
};

// Cubic Hermite curve from (v0, vel0) to (final, final velocity) over the duration.
class Cubic : public BasicTransition {
 public:
  Cubic(double d, double final_value, double final_velocity) : d_(d), final_(final_value), fv_(final_velocity) {}
  void prepare() override {
    duration_ = d_, end_ = final_, end_velocity_ = fv_;
    set_coefficients();
  }
  double curve(double t) const override { return ((c3_ * t + c2_) * t + vel0_) * t + v0_; }
  double slope(double t) const override { return (3 * c3_ * t + 2 * c2_) * t + vel0_; }

 protected:
  // Uses duration_ rather than d_ because SmoothStop may have shortened it. For a distance of 8 in
  // 2 seconds with both velocities 0, c2_ is 24 / 4 = 6 and c3_ is -16 / 8 = -2, and the curve at
  // t = 2 gives (-4 + 6) * 4 = 8.
  void set_coefficients() {
    const double d = duration_;
    if (d <= 0) {
      c2_ = c3_ = 0;
      return;
    }
    c2_ = (3.0 * (final_ - v0_) - (2.0 * vel0_ + fv_) * d) / (d * d);
    c3_ = (2.0 * (v0_ - final_) + (vel0_ + fv_) * d) / (d * d * d);
  }
  double d_, final_, fv_, c2_ = 0, c3_ = 0;
};

class SmoothStop final : public Cubic {
 public:
  SmoothStop(double maximum, double final_value) : Cubic(maximum, final_value, 0.0) {}
  void prepare() override {
    const double distance = final_ - v0_;
    // Cleared each time because a previous begin() may have chosen the parabola.
    parabola_ = false;
    duration_ = d_;
    // Decelerating uniformly from the current velocity reaches rest after 2·distance/velocity, when that
    // fits; otherwise a cubic curve stops at the final value within the maximum duration.
    if (distance != 0 && vel0_ != 0 && (distance > 0) == (vel0_ > 0)) {
      // With distance 10 and velocity 5 this is 4 seconds. A maximum of 5 accepts it and shortens
      // the duration to 4; a maximum of 3 keeps the duration at 3 and uses the cubic. Moving away
      // from the target, or starting at rest, also leads to the cubic.
      double t = 2.0 * distance / vel0_;
      if (t <= d_) {
        duration_ = t;
        parabola_ = true;
      }
    } else if (distance == 0 && vel0_ == 0) {
      // Already at rest on the target, so there is nothing to play. At the target but still
      // moving, the cubic overshoots and comes back within the maximum duration.
      duration_ = 0;
    }
    end_ = final_, end_velocity_ = 0;
    set_coefficients();
  }
  double curve(double t) const override {
    return parabola_ ? v0_ + vel0_ * t - 0.5 * (vel0_ / duration_) * t * t : Cubic::curve(t);
  }
  double slope(double t) const override { return parabola_ ? vel0_ * (1.0 - t / duration_) : Cubic::slope(t); }

 private:
  bool parabola_ = false;
};

// Coasts out and returns to the starting value with the velocity negated. From 100 at velocity 20
// over 2 seconds it reaches 110 at t = 1 and is back at 100 at t = 2, moving at -20.
class Reversal final : public BasicTransition {
 public:
  explicit Reversal(double d) : d_(d) {}
  void prepare() override { duration_ = d_, end_ = v0_, end_velocity_ = -vel0_; }
  double curve(double t) const override { return v0_ + vel0_ * t - vel0_ * t * t / duration_; }
  double slope(double t) const override { return vel0_ * (1.0 - 2.0 * t / duration_); }

 private:
  double d_;
};

template <class T, class... A>
Result<std::shared_ptr<Transition>> make(A... args) {
  return std::shared_ptr<Transition>(std::make_shared<T>(args...));
}

// Converts global time to the transition's local time by linear interpolation. A segment from 10
// to 12 that covers local 0 to 4 maps t = 11 to 2. An empty segment has no slope to interpolate,
// so it answers with its local end.
double segment_local(const AnimationVariable::Segment& s, double t) {
  if (s.t1 <= s.t0) return s.local1;
  return s.local0 + (t - s.t0) / (s.t1 - s.t0) * (s.local1 - s.local0);
}

}  // namespace

// --- AnimationVariable ---------------------------------------------------------------------------

double AnimationVariable::value_at(double t) const {
  const Segment* found = nullptr;
  // The last segment that has started wins. schedule() appends in ascending start order after
  // cutting everything from its start time on, so the latest match is the current one.
  for (const auto& s : segments_) {
    if (s.t0 <= t) found = &s;
  }
  if (found == nullptr) return base_;
  // Past its end a segment keeps supplying its last value, which also fills gaps before the next
  // segment. Reading local1 rather than the transition's own end matters for a segment that was
  // cut short. It also keeps an infinite t out of the interpolation.
  if (t >= found->t1) return found->transition->value_at(found->local1);
  return found->transition->value_at(segment_local(*found, t));
}

double AnimationVariable::velocity_at(double t) const {
  const Segment* found = nullptr;
  for (const auto& s : segments_) {
    if (s.t0 <= t) found = &s;
  }
  // A variable in a gap or past its last segment is at rest. Beyond this point t0 <= t < t1 holds,
  // so the division below has a positive divisor.
  if (found == nullptr || t >= found->t1) return 0.0;
  // Local seconds per global second. If finish() squeezed 4 local seconds into 2, the rate is 2
  // and the variable moves twice as fast as its transition says.
  const double rate = (found->local1 - found->local0) / (found->t1 - found->t0);
  return found->transition->velocity_at(segment_local(*found, t)) * rate;
}

// Forgets everything planned from t on, whichever storyboard planned it. Segments that ended
// earlier stay, so the variable still rests at the right value.
void AnimationVariable::truncate_at(double t) {
  std::erase_if(segments_, [&](const Segment& s) { return s.t0 >= t; });
  for (auto& s : segments_) {
    if (s.t0 < t && t < s.t1) {
      // local1 must be computed before t1 changes, because the interpolation reads both.
      s.local1 = segment_local(s, t);
      s.t1 = t;
    }
  }
}

// Infinity lies past every segment, so this gives the resting value after all that is planned now;
// later scheduling or abandoning changes it.
double AnimationVariable::get_final_value() const { return value_at(std::numeric_limits<double>::infinity()); }

std::int32_t AnimationVariable::get_integer_value() const noexcept { return round_sat<std::int32_t>(value_); }

void AnimationVariable::refresh(double now) {
  value_ = value_at(now);
  velocity_ = velocity_at(now);
  // Once every segment lies in the past, the variable rests at its value: drop the history.
  if (!segments_.empty() &&
      std::all_of(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.t1 <= now; })) {
    // The resting value has to move into base_ before the segments go, since value_at() falls back
    // to base_ when there are none.
    base_ = value_;
    segments_.clear();
  }
}

// --- Storyboard ----------------------------------------------------------------------------------

Result<void> Storyboard::add_transition(const std::shared_ptr<AnimationVariable>& variable,
                                        const std::shared_ptr<Transition>& transition) {
  if (!variable || !transition) return fail(hresult::E_POINTER, "AddTransition: null");
  if (scheduled_ && !done_) return fail(hresult::E_FAIL, "AddTransition: the storyboard is scheduled");
  // A transition keeps its starting state and coefficients inside itself, so a second entry using
  // it would overwrite the first one's curve.
  if (transition->used) return fail(hresult::E_FAIL, "AddTransition: the transition is already used");
  transition->used = true;
  entries_.push_back({variable, transition, std::nullopt});
  if (std::find(variables_.begin(), variables_.end(), variable) == variables_.end()) variables_.push_back(variable);
  return {};
}

Result<void> Storyboard::add_transition_at_key_frame(const std::shared_ptr<AnimationVariable>& variable,
                                                     const std::shared_ptr<Transition>& transition, KeyFrame start) {
  // Checked before adding, so that a bad key frame leaves neither an entry behind nor the
  // transition marked as used.
  if (start.index >= key_frames_.size()) return invalid("AddTransitionAtKeyFrame: unknown key frame");
  auto r = add_transition(variable, transition);
  if (!r) return r;
  entries_.back().key_frame = start.index;
  return {};
}

Result<KeyFrame> Storyboard::add_key_frame_at_offset(KeyFrame existing, double offset) {
  if (existing.index >= key_frames_.size()) return invalid("AddKeyFrameAtOffset: unknown key frame");
  if (!valid_duration(offset)) return invalid("AddKeyFrameAtOffset: bad offset");
  // The base index is always smaller than the new frame's own, so following bases while scheduling
  // cannot loop.
  key_frames_.push_back({existing.index, offset, nullptr});
  return KeyFrame{static_cast<std::uint32_t>(key_frames_.size() - 1)};
}

Result<KeyFrame> Storyboard::add_key_frame_after_transition(const std::shared_ptr<Transition>& transition) {
  bool known =
      std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.transition == transition; });
  if (!known) return invalid("AddKeyFrameAfterTransition: the transition is not in this storyboard");
  // Only the transition is recorded; its end is unknown until scheduling, because some durations
  // depend on the starting value and velocity.
  key_frames_.push_back({std::nullopt, 0, transition});
  return KeyFrame{static_cast<std::uint32_t>(key_frames_.size() - 1)};
}

Result<void> Storyboard::schedule(double time) {
  if (scheduled_ && !done_) return fail(hresult::E_FAIL, "Schedule: the storyboard is already scheduled");
  if (!std::isfinite(time)) return invalid("Schedule: bad time");
  auto manager = manager_.lock();
  if (!manager) return fail(hresult::E_FAIL, "Schedule: the manager is gone");
  start_ = time;

  struct Cursor {
    double time, value, velocity;
  };
  std::map<const AnimationVariable*, Cursor> cursors;
  for (const auto& v : variables_) {
    // Read before truncating: once the running segment is cut at this time, its velocity here
    // would read as zero and a smooth takeover would be lost.
    cursors[v.get()] = {time, v->value_at(time), v->velocity_at(time)};
    v->truncate_at(time);
  }
  // Filled as the entries are placed. A key frame can name only a transition already added, and an
  // entry only an existing key frame, so the end is recorded by the time an entry asks for it.
  std::map<const Transition*, double> ends;
  std::function<double(std::uint32_t)> key_time = [&](std::uint32_t k) -> double {
    const auto& kf = key_frames_[k];
    if (kf.after) {
      auto it = ends.find(kf.after.get());
      return it != ends.end() ? it->second : time;
    }
    return kf.base ? key_time(*kf.base) + kf.offset : time;
  };
  for (auto& e : entries_) {
    auto& c = cursors[e.variable.get()];
    double st = c.time;
    if (e.key_frame) {
      double kt = key_time(*e.key_frame);
      // A key frame can delay an entry but not pull it ahead of the previous one. If the previous
      // transition ends at 3, a key frame at 5 starts this one at 5 from rest, while a key frame
      // at 2 leaves it starting at 3 with its velocity kept.
      if (kt > st) {
        st = kt;
        c.velocity = 0;  // the variable rests until the key frame
      }
    }
    // duration() is meaningful only after this call.
    e.transition->begin(c.value, c.velocity);
    double d = e.transition->duration();
    if (!valid_duration(d)) return fail(hresult::E_FAIL, "Schedule: a transition has no valid duration");
    e.variable->segments().push_back({st, st + d, 0.0, d, e.transition, this});
    ends[e.transition.get()] = st + d;
    // Hands the end state to the variable's next entry. A linear move from 0 to 10 in 2 seconds
    // ends with velocity 5, so a smooth stop to 20 placed after it begins at 10 already moving at
    // 5.
    c = {st + d, e.transition->value_at(d), e.transition->velocity_at(d)};
  }
  scheduled_ = true;
  updated_since_schedule_ = false;
  done_ = false;
  // The manager's shared reference keeps the storyboard alive while it plays, even if the caller
  // drops its own.
  manager->track(shared_from_this());
  return {};
}

// Computed from the live segments, so the result moves earlier when another storyboard takes over
// a variable or finish() squeezes the plan. With no segments left it is the start time.
double Storyboard::end_time() const {
  double end = start_;
  for (const auto& v : variables_) {
    for (const auto& s : v->segments()) {
      if (s.owner == this) end = std::max(end, s.t1);
    }
  }
  return end;
}

void Storyboard::on_update(double now) {
  updated_since_schedule_ = true;
  if (now >= end_time()) done_ = true;
}

Result<StoryboardStatus> Storyboard::get_status() const {
  if (!scheduled_) return StoryboardStatus::Building;
  if (done_) return StoryboardStatus::Ready;
  // Until the first update after scheduling the answer stays Scheduled, even if the start time has
  // already passed.
  if (!updated_since_schedule_) return StoryboardStatus::Scheduled;
  auto manager = manager_.lock();
  double now = manager ? manager->current_time() : start_;
  return now < start_ ? StoryboardStatus::Scheduled : StoryboardStatus::Playing;
}

// Compresses what remains so that it ends by the deadline; a plan that already fits is left alone,
// and a storyboard that is not running counts as success.
Result<void> Storyboard::finish(double completion_deadline) {
  if (!valid_duration(completion_deadline)) return invalid("Finish: bad deadline");
  if (!scheduled_ || done_) return {};
  auto manager = manager_.lock();
  const double now = manager ? manager->current_time() : start_;
  const double end = end_time();
  if (end <= now + completion_deadline) return {};
  const double from = now;
  // The early return above guarantees end - from is greater than the deadline, so the divisor is
  // positive and the scale is below 1. A zero deadline gives scale 0 and collapses the remainder
  // onto the current time.
  const double scale = completion_deadline / (end - from);
  auto warp = [&](double t) { return t <= from ? t : from + (t - from) * scale; };
  for (const auto& v : variables_) {
    std::vector<AnimationVariable::Segment> out;
    for (auto s : v->segments()) {
      // A running segment is split so that its value does not jump. Take a segment from 8 to 12
      // covering local 0 to 4, now at 10 with deadline 0.5. Split, the tail runs from 10 to 10.5
      // over local 2 to 4 and reads local 2 now. Stretching the whole segment from 8 to 10.5 would
      // read local 3.2 instead.
      if (s.owner == this && s.t0 < from && from < s.t1) {
        auto head = s;
        head.local1 = segment_local(s, from);
        head.t1 = from;
        out.push_back(head);
        s.local0 = head.local1;
        s.t0 = from;
      }
      if (s.owner == this) {
        s.t0 = warp(s.t0);
        s.t1 = warp(s.t1);
      }
      out.push_back(s);
    }
    v->segments() = std::move(out);
  }
  return {};
}

// Stops the variables where they are: pending segments are removed and the running one is cut, so
// its value at this moment becomes the resting value and its velocity drops to zero. Other
// storyboards' segments are untouched.
Result<void> Storyboard::abandon() {
  if (!scheduled_ || done_) return {};
  auto manager = manager_.lock();
  const double now = manager ? manager->current_time() : start_;
  for (const auto& v : variables_) {
    auto& segs = v->segments();
    std::erase_if(segs, [&](const AnimationVariable::Segment& s) { return s.owner == this && s.t0 > now; });
    for (auto& s : segs) {
      if (s.owner == this && s.t0 <= now && now < s.t1) {
        s.local1 = segment_local(s, now);
        s.t1 = now;
      }
    }
  }
  // Makes the status Ready, so the manager's next update releases the storyboard.
  done_ = true;
  return {};
}

// --- AnimationManager ----------------------------------------------------------------------------

std::shared_ptr<AnimationManager> AnimationManager::create() {
  return std::shared_ptr<AnimationManager>(new AnimationManager());
}

std::shared_ptr<AnimationVariable> AnimationManager::create_animation_variable(double initial_value) {
  auto v = std::make_shared<AnimationVariable>(initial_value);
  // Held weakly here: the caller and the storyboards own the variable, and update() sweeps out
  // expired entries.
  variables_.push_back(v);
  return v;
}

std::shared_ptr<Storyboard> AnimationManager::create_storyboard() {
  // The storyboard gets a weak reference because the manager holds running storyboards strongly;
  // two strong references would keep both alive forever.
  return std::make_shared<Storyboard>(weak_from_this());
}

// Ignores a storyboard already listed, for instance one scheduled again after abandon() but before
// the next update.
void AnimationManager::track(std::shared_ptr<Storyboard> storyboard) {
  if (std::find(active_.begin(), active_.end(), storyboard) == active_.end()) active_.push_back(std::move(storyboard));
}

Result<void> AnimationManager::update(double time) {
  if (shut_down_) return fail(hresult::E_FAIL, "IUIAnimationManager::Update: the manager is shut down");
  if (!std::isfinite(time)) return invalid("IUIAnimationManager::Update: bad time");
  // Set first, so everything below works from the same time.
  now_ = time;
  std::erase_if(variables_, [](const std::weak_ptr<AnimationVariable>& w) { return w.expired(); });
  // Statuses are judged before the variables drop their finished history.
  for (auto& s : active_) s->on_update(now_);
  for (auto& w : variables_) {
    if (auto v = w.lock()) v->refresh(now_);
  }
  // Runs after the loop over active_ has ended; dropping an entry here may destroy the storyboard.
  std::erase_if(active_, [](const std::shared_ptr<Storyboard>& s) {
    auto st = s->get_status();
    return st && *st == StoryboardStatus::Ready;
  });
  return {};
}

// Permanent for update(), which fails from now on. Variables survive as long as someone else holds
// them, keeping their last refreshed value.
Result<void> AnimationManager::shutdown() {
  shut_down_ = true;
  active_.clear();
  variables_.clear();
  return {};
}

// Seconds from a monotonic clock, so changes to the system's wall time do not make animations
// jump. Its epoch is arbitrary, so only differences between readings carry meaning.
AnimationTimer::AnimationTimer()
    : clock_(
          [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }) {}

// --- TransitionLibrary ---------------------------------------------------------------------------

Result<std::shared_ptr<Transition>> TransitionLibrary::create_instantaneous_transition(double final_value) const {
  return make<Instantaneous>(final_value);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_constant_transition(double duration) const {
  if (!valid_duration(duration)) return invalid("CreateConstantTransition: bad duration");
  return make<Constant>(duration);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_discrete_transition(double delay, double final_value,
                                                                                  double hold) const {
  if (!valid_duration(delay) || !valid_duration(hold)) return invalid("CreateDiscreteTransition: bad duration");
  return make<Discrete>(delay, final_value, hold);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_linear_transition(double duration,
                                                                                double final_value) const {
  if (!valid_duration(duration)) return invalid("CreateLinearTransition: bad duration");
  // Speed 0 tells Linear to use the fixed duration.
  return make<Linear>(duration, final_value, 0.0);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_linear_transition_from_speed(double speed,
                                                                                           double final_value) const {
  // Zero must be refused here, because Linear would take it as a request for the fixed duration,
  // which is 0 on this path, and jump straight to the end.
  if (!(std::isfinite(speed) && speed > 0)) return invalid("CreateLinearTransitionFromSpeed: bad speed");
  return make<Linear>(0.0, final_value, speed);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_accelerate_decelerate_transition(
    double duration, double final_value, double acceleration_ratio, double deceleration_ratio) const {
  if (!valid_duration(duration)) return invalid("CreateAccelerateDecelerateTransition: bad duration");
  // Written as a negated condition so that NaN is refused too, since comparisons with NaN are
  // false. A sum above 1 would make the two ramps overlap.
  if (!(acceleration_ratio >= 0 && deceleration_ratio >= 0 && acceleration_ratio + deceleration_ratio <= 1.0)) {
    return invalid("CreateAccelerateDecelerateTransition: bad ratios");
  }
  return make<AccelerateDecelerate>(duration, final_value, acceleration_ratio, deceleration_ratio);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_smooth_stop_transition(double maximum_duration,
                                                                                     double final_value) const {
  if (!valid_duration(maximum_duration)) return invalid("CreateSmoothStopTransition: bad duration");
  return make<SmoothStop>(maximum_duration, final_value);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_cubic_transition(double duration, double final_value,
                                                                               double final_velocity) const {
  if (!valid_duration(duration) || !std::isfinite(final_velocity)) return invalid("CreateCubicTransition: bad value");
  return make<Cubic>(duration, final_value, final_velocity);
}

Result<std::shared_ptr<Transition>> TransitionLibrary::create_reversal_transition(double duration) const {
  if (!valid_duration(duration)) return invalid("CreateReversalTransition: bad duration");
  return make<Reversal>(duration);
}

}  // namespace vxk::animation
