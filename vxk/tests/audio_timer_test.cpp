/*
 * Drives AudioTimer with a hand-moved clock, so elapsed times are exact and no test waits. The
 * timer turns clock readings into time since its start or last reset, minus paused stretches. The
 * tests share no state: each makes its own clock and moves `now` between calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_timer.hpp"

namespace {

using namespace vxk::audio;

/// An audio clock the test moves by hand; counts how often it is read.
class FakeClock final : public AudioClockSource {
 public:
  double current_time() override {
    ++reads;
    return now;
  }
  // Not zero, so an elapsed() of 0.0 on a new timer shows that the starting reading is subtracted.
  double now = 100.0;
  int reads = 0;
};

TEST(AudioTimer, StartsAtZeroAndFollowsTheAudioClock) {
  auto clock = std::make_shared<FakeClock>();
  AudioTimer timer(clock);
  EXPECT_EQ(timer.elapsed(), 0.0);
  clock->now += 1.5;
  EXPECT_EQ(timer.elapsed(), 1.5);
}

TEST(AudioTimer, NestedPausesAndResume) {
  auto clock = std::make_shared<FakeClock>();
  AudioTimer timer(clock);
  clock->now += 1.0;
  timer.pause();
  clock->now += 2.0;
  timer.pause();
  clock->now += 4.0;
  // Closes the second of two pauses only; the 6 s that passed since the first one must not count.
  timer.resume();
  EXPECT_EQ(timer.elapsed(), 1.0) << "one pause is still open";
  const int reads = clock->reads;
  EXPECT_EQ(timer.elapsed(), 1.0);
  EXPECT_EQ(clock->reads, reads) << "a paused timer does not ask the audio clock";
  timer.resume();
  EXPECT_EQ(timer.elapsed(), 1.0) << "runs on from the value at the first pause";
  clock->now += 0.5;
  EXPECT_EQ(timer.elapsed(), 1.5);

  // Resuming a running timer changes nothing.
  timer.resume();
  EXPECT_EQ(timer.elapsed(), 1.5);
  clock->now += 0.5;
  EXPECT_EQ(timer.elapsed(), 2.0);
}

TEST(AudioTimer, ResetClearsPauses) {
  auto clock = std::make_shared<FakeClock>();
  AudioTimer timer(clock);
  timer.pause();
  timer.pause();
  // One reset drops both open pauses, so no resume() is needed before time counts again.
  timer.reset_to(2.5);
  EXPECT_EQ(timer.elapsed(), 2.5);
  clock->now += 1.0;
  EXPECT_EQ(timer.elapsed(), 3.5) << "running again after reset_to";
  timer.reset();
  EXPECT_EQ(timer.elapsed(), 0.0);
  timer.resume();
  EXPECT_EQ(timer.elapsed(), 0.0);
}

TEST(AudioTimerDeathTest, AudioSystemReleased) {
  auto clock = std::make_shared<FakeClock>();
  AudioTimer paused(clock);
  AudioTimer running(clock);
  paused.pause();
  // Drops the only owner: the timers do not keep the clock alive, so a running one has nothing
  // left to read.
  clock.reset();
  // Paused, the timer still answers without the clock.
  EXPECT_EQ(paused.elapsed(), 0.0);
  EXPECT_DEATH(running.elapsed(), "バグ：AudioSystem が既に破棄されているぞ！");
}

}  // namespace
