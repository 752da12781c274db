#include <gtest/gtest.h>

#include <memory>

#include "core/numeric.hpp"
#include "timer/counter.hpp"
#include "timer/interval_timer.hpp"
#include "timer/per_second_counter.hpp"
#include "timer/performance_counter.hpp"
#include "timer/system_timer.hpp"

namespace {

using vxk::Duration;
using namespace vxk::timer;

// A clock the test moves by hand.
struct FakeClock {
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  TimeSource source() const {
    return [now = now] { return *now; };
  }
  void advance(double seconds) { *now += seconds; }
  void advance_ms(int ms) { advance(ms / 1000.0); }
};

TEST(PerformanceCounter, IsMonotonicSeconds) {
  const double a = PerformanceCounter::now();
  const double b = PerformanceCounter::now();
  EXPECT_GT(a, 0.0);
  EXPECT_GE(b, a);
  SystemTimer real;
  EXPECT_GE(real.elapsed(), 0.0);
  EXPECT_LT(real.elapsed(), 60.0);
}

TEST(SystemTimer, NestedPausesFreezeUntilTheLastResume) {
  FakeClock clock;
  SystemTimer timer(clock.source());
  EXPECT_DOUBLE_EQ(timer.elapsed(), 0.0);
  clock.advance(1.0);
  timer.pause();
  clock.advance(1.0);
  timer.pause();
  clock.advance(1.0);
  timer.resume();
  clock.advance(1.0);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 1.0);
  timer.resume();
  EXPECT_DOUBLE_EQ(timer.elapsed(), 1.0);
  clock.advance(0.5);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 1.5);
  // A resume without a pause changes nothing.
  timer.resume();
  clock.advance(0.5);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 2.0);
  timer.pause();
  clock.advance(1.0);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 2.0);
}

TEST(SystemTimer, ResetToForgetsPauses) {
  FakeClock clock;
  SystemTimer timer(clock.source());
  timer.pause();
  timer.pause();
  timer.reset_to(2.5);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 2.5);
  clock.advance(1.0);
  EXPECT_DOUBLE_EQ(timer.elapsed(), 3.5);
  timer.reset();
  EXPECT_DOUBLE_EQ(timer.elapsed(), 0.0);
  // Timers are shared as the Timer operation set.
  std::shared_ptr<Timer> shared = std::make_shared<SystemTimer>(clock.source());
  clock.advance(0.25);
  EXPECT_DOUBLE_EQ(shared->elapsed(), 0.25);
}

TEST(IntervalTimer, StepsCountFromTheFirstTickAndCatchUp) {
  FakeClock clock;
  IntervalTimer timer(clock.source());
  int steps = 0;
  auto step = [&] { ++steps; };
  const auto ms10 = Duration::from_millis(10);
  clock.advance_ms(50);
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 0);
  clock.advance_ms(25);
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 2);
  // The 5 ms left over carry into the next tick.
  clock.advance_ms(5);
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 3);
  // A long gap runs every missed step in one call.
  clock.advance(1.0);
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 103);
  // Reset behind the processed time: starts again from now.
  timer.timer().reset();
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 103);
  clock.advance_ms(10);
  timer.tick(ms10, step);
  EXPECT_EQ(steps, 104);
  // A zero interval runs nothing (and does not hang).
  clock.advance_ms(10);
  timer.tick(Duration{}, step);
  EXPECT_EQ(steps, 104);
}

TEST(Counter, OneShotStopsAtTheEnd) {
  FakeClock clock;
  Counter counter(0, 30, Duration::from_millis(10), clock.source());
  EXPECT_EQ(counter.value(), 0);
  EXPECT_FLOAT_EQ(counter.progress(), 0.0f);
  clock.advance_ms(100);
  EXPECT_EQ(counter.value(), 10);
  EXPECT_TRUE(counter.is_counting());
  clock.advance_ms(300);
  EXPECT_EQ(counter.value(), 30);
  EXPECT_TRUE(counter.reached_end());
  EXPECT_FALSE(counter.is_counting());
  EXPECT_TRUE(counter.is_running());
  EXPECT_FALSE(counter.is_stopped());
  EXPECT_FLOAT_EQ(counter.progress(), 1.0f);
}

TEST(Counter, LoopWrapsToBegin) {
  FakeClock clock;
  Counter counter(0, 30, Duration::from_millis(10), clock.source());
  EXPECT_EQ(counter.loop_value(), 0);
  clock.advance_ms(300);
  EXPECT_EQ(counter.loop_value(), 30);
  clock.advance_ms(10);
  EXPECT_EQ(counter.loop_value(), 0);
  clock.advance_ms(150);
  EXPECT_EQ(counter.loop_value(), 15);
  EXPECT_FLOAT_EQ(counter.loop_progress(), 0.5f);
}

TEST(Counter, ArgumentsAreMadeSound) {
  struct Case {
    const char* name;
    std::int32_t begin, end;
    Duration interval;
    int after_ms;
    std::int32_t value;
    float progress;
  };
  const Case cases[] = {
      {"interval 0 becomes 1 ms", 0, 100, Duration{}, 5, 5, 0.05f},
      {"interval 0.5 ms becomes 1 ms", 0, 100, Duration::from_nanos(500'000), 5, 5, 0.05f},
      {"end below begin becomes begin", 10, 3, Duration::from_millis(1), 5, 10, 1.0f},
      {"negative range", -10, 10, Duration::from_millis(2), 10, -5, 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    Counter counter(c.begin, c.end, c.interval, clock.source());
    counter.value();
    clock.advance_ms(c.after_ms);
    EXPECT_EQ(counter.value(), c.value);
    EXPECT_FLOAT_EQ(counter.progress(), c.progress);
  }
}

TEST(Counter, StoppedCountersStandStill) {
  FakeClock clock;
  Counter never = Counter::new_stopped(clock.source());
  clock.advance(10.0);
  EXPECT_EQ(never.value(), 0);
  EXPECT_EQ(never.loop_value(), 0);
  EXPECT_FLOAT_EQ(never.progress(), 1.0f);
  EXPECT_TRUE(never.reached_end());
  EXPECT_FALSE(never.is_counting());
  EXPECT_FALSE(never.is_running());
  EXPECT_TRUE(never.is_stopped());

  Counter counter(0, 100, Duration::from_millis(10), clock.source());
  counter.value();
  clock.advance_ms(50);
  EXPECT_EQ(counter.value(), 5);
  counter.stop();
  clock.advance_ms(500);
  EXPECT_EQ(counter.value(), 5);
  EXPECT_TRUE(counter.is_stopped());
  // start restarts in place with a fresh clock: the pause does not carry over.
  counter.start(0, 10, Duration::from_millis(10));
  EXPECT_EQ(counter.value(), 0);
  clock.advance_ms(30);
  EXPECT_EQ(counter.value(), 3);
  EXPECT_TRUE(counter.is_running());
  // Entities replace their counters by assignment.
  counter = Counter(5, 6, Duration::from_millis(1), clock.source());
  EXPECT_EQ(counter.value(), 5);
}

TEST(PerSecondCounter, LatchesOncePerSecondKeepingTheRhythm) {
  FakeClock clock;
  PerSecondCounter counter(clock.source());
  int calls = 0;
  bool latched = false;
  // Every 1/60 s: the call at one second latches all 60 calls.
  while (!latched) {
    clock.advance(1.0 / 60.0);
    counter.count_secondary();
    ++calls;
    latched = counter.count();
    ASSERT_LE(calls, 60);
  }
  EXPECT_EQ(calls, 60);
  EXPECT_EQ(counter.rate(), 60u);
  EXPECT_EQ(counter.secondary_rate(), 60u);

  // Then slow frames, as a busy machine gives them: a frame's call latches once a whole second has passed
  // since the last latch, the rate is the calls since then, and the latch keeps to whole seconds (after a
  // 2.4 s gap it moves on 2 s, to 3.0 s, so the next one comes 0.6 s later).
  struct Frame {
    double after;
    bool latches;
    std::uint32_t rate;  // the rate shown after the frame
    std::uint32_t secondary_rate;
  };
  const Frame frames[] = {{0.5, false, 60, 60}, {1.9, true, 2, 0}, {0.59, false, 2, 0}, {0.01, true, 2, 0}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.after);
    clock.advance(f.after);
    EXPECT_EQ(counter.count(), f.latches);
    EXPECT_EQ(counter.rate(), f.rate);
    EXPECT_EQ(counter.secondary_rate(), f.secondary_rate);
  }
}

}  // namespace
