/*
 * Checks a value that glides linearly to its target, on an animation system whose clock is a plain
 * number in the fixture. A test sets a target, moves the clock with frame_at, which also runs the
 * system's update, and then reads the value; without that update the value does not move. Failed
 * glides are looked for in the log.
 */
#include "animation/trace_value.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "support/log_capture.hpp"

namespace {

using zorvan_core::animation::AnimationSystem;
using zorvan_core::animation::TraceValue;
using zorvan_core::test::LogCapture;

/// An animation system on a clock the test moves by hand.
class TraceValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock reads `now` anew at each call, so a test changes the time just by assigning to it.
    auto created = AnimationSystem::new_([this] { return now; });
    ASSERT_TRUE(created.has_value());
    system = std::make_shared<vxk::RwLockEx<AnimationSystem>>(std::move(*created));
  }

  /// Moves the clock to `t` and runs the frame's animation update.
  void frame_at(double t) {
    now = t;
    ASSERT_TRUE(system->read()->update().has_value());
  }

  TraceValue make(double initial, double duration = 0.1) {
    auto value = TraceValue::new_(system, initial, duration);
    EXPECT_TRUE(value.has_value());
    return std::move(*value);
  }

  static double read(const TraceValue& value) {
    auto v = value.value();
    EXPECT_TRUE(v.has_value());
    return v.value_or(std::numeric_limits<double>::quiet_NaN());
  }

  double now = 0.0;
  // Declared after `now`, so it is destroyed first and its clock does not outlive the number it
  // reads.
  std::shared_ptr<vxk::RwLockEx<AnimationSystem>> system;
};

TEST_F(TraceValueTest, GlidesLinearlyToEachTargetOverTheDuration) {
  TraceValue value = make(2.0);
  EXPECT_EQ(read(value), 2.0);
  frame_at(0.0);
  EXPECT_EQ(read(value), 2.0);

  value.set_target(12.0);
  EXPECT_EQ(read(value), 2.0) << "values move only with the frame's update";
  struct Sample {
    double t, expected;
  };
  // From 2 to 12 in 0.1 s: at 0.025 a quarter is done, 2 + 10 × 0.25 = 4.5. Past 0.1 the value
  // stays at 12.
  for (const auto& s : {Sample{0.025, 4.5}, Sample{0.05, 7.0}, Sample{0.1, 12.0}, Sample{0.5, 12.0}}) {
    frame_at(s.t);
    EXPECT_NEAR(read(value), s.expected, 1e-9) << "t = " << s.t;
  }
  frame_at(0.6);
  EXPECT_EQ(read(value), 12.0) << "an ended glide rests exactly on its target";
}

TEST_F(TraceValueTest, EveryNewTargetStartsAFullGlideFromWhereTheValueIs) {
  TraceValue value = make(0.0);
  frame_at(0.0);
  value.set_target(10.0);
  frame_at(0.05);
  EXPECT_NEAR(read(value), 5.0, 1e-9);

  // The same target again: another glide of the whole duration, from 5.
  value.set_target(10.0);
  frame_at(0.1);
  // Half of the new glide from 5 to 10. Had the first glide simply gone on, the value would be 10
  // already.
  EXPECT_NEAR(read(value), 7.5, 1e-9);
  frame_at(0.15);
  EXPECT_NEAR(read(value), 10.0, 1e-9);
}

TEST_F(TraceValueTest, TheLaterOfTwoTargetsInOneFrameWins) {
  TraceValue value = make(0.0);
  frame_at(0.0);
  value.set_target(10.0);
  value.set_target(20.0);
  frame_at(0.05);
  // Half way to 20; the first target alone would give 5.
  EXPECT_NEAR(read(value), 10.0, 1e-9);
  frame_at(0.1);
  EXPECT_NEAR(read(value), 20.0, 1e-9);
}

TEST_F(TraceValueTest, FailuresAreLoggedAndTheNextTargetStillGlides) {
  TraceValue value = make(0.0);
  frame_at(0.0);
  {
    LogCapture log;
    now = std::numeric_limits<double>::quiet_NaN();  // a clock that cannot schedule
    value.set_target(10.0);
    EXPECT_TRUE(log.contains("error IUIAnimationStoryboard::Schedule: "));
  }
  // Gives the clock a usable time again, long enough after the failure for a glide to have ended
  // had one started.
  frame_at(0.1);
  EXPECT_EQ(read(value), 0.0) << "no glide runs to a target that failed";

  value.set_target(30.0);
  frame_at(0.2);
  EXPECT_NEAR(read(value), 30.0, 1e-9);

  LogCapture log;
  // A negative duration is accepted at creation; the error comes when a target asks for the
  // transition.
  TraceValue broken = make(0.0, -1.0);
  broken.set_target(1.0);
  EXPECT_TRUE(log.contains("error IUIAnimationTransitionLibrary::CreateLinearTransition: "));
}

TEST_F(TraceValueTest, StopsWhenTheAnimationSystemIsGone) {
  TraceValue value = make(0.0);
  std::weak_ptr<vxk::RwLockEx<AnimationSystem>> weak = system;
  // Drops the last owning reference: the value does not keep the system alive, and `weak` is now
  // expired.
  system.reset();
  EXPECT_DEATH(value.set_target(1.0), "バグ: AnimationSystem は既にドロップしています。");
  EXPECT_DEATH(static_cast<void>(TraceValue::new_(weak, 0.0, 0.1)), "バグ: 弱参照が既に外れているぞ！");
}

}  // namespace
