// When the frame loop draws: a menu screen left alone rests at its rest rate after the quiet time, and every
// sign of life (input, a transition, a dialog, a new notice, a stage change, a new window size) draws every
// frame again at once; the play and the stages around it never rest, but for the loading screen while its chart
// loads, which is drawn at the loading rate.
#include <gtest/gtest.h>

#include <vector>

#include "frame_rest.hpp"

namespace zorvan {
namespace {

constexpr double kTick = 1.0 / 60.0;

/// Asks about `seconds` of frames at 60 Hz from `start` with `signals`; how many were drawn.
int drawn_over(FrameRest& rest, double start, double seconds, const FrameSignals& signals) {
  int drawn = 0;
  for (double t = start; t < start + seconds - 1e-9; t += kTick) drawn += rest.draws(t, signals) ? 1 : 0;
  return drawn;
}

FrameSignals menu(CurrentStage stage = CurrentStage::SelectSong) {
  FrameSignals s;
  s.stage = stage;
  s.client = ClientSize{1920, 1080};
  return s;
}

TEST(FrameRestTest, AMenuLeftAloneRestsAfterTheQuietTimeAndAnyInputDrawsAtOnce) {
  FrameRest rest;
  const double quiet = FrameRest::kQuietSeconds;
  // Every frame of the quiet time is drawn.
  EXPECT_EQ(drawn_over(rest, 0.0, quiet - 0.1, menu()), static_cast<int>((quiet - 0.1) / kTick + 0.5));
  EXPECT_FALSE(rest.resting());
  // Then about one frame in each rest interval.
  const int rested = drawn_over(rest, quiet + 0.5, 5.0, menu());
  EXPECT_TRUE(rest.resting());
  EXPECT_NEAR(rested, 5.0 / FrameRest::kRestInterval, 2.0);
  // An input draws its own frame and every frame of a new quiet time.
  FrameSignals pressed = menu();
  pressed.input = true;
  const double at = quiet + 5.55;
  EXPECT_TRUE(rest.draws(at, pressed));
  EXPECT_FALSE(rest.resting());
  EXPECT_EQ(drawn_over(rest, at + kTick, 1.0, menu()), 60);
}

TEST(FrameRestTest, WhatKeepsTheFullRate) {
  struct Case {
    const char* what;
    FrameSignals signals;
  };
  std::vector<Case> cases;
  for (const auto stage : {CurrentStage::Setup, CurrentStage::Loading, CurrentStage::Play, CurrentStage::Result,
                           CurrentStage::ResultSimple, CurrentStage::Exit}) {
    cases.push_back({"a stage that never rests", menu(stage)});
  }
  cases.push_back({"a transition", menu()});
  cases.back().signals.transition_running = true;
  cases.push_back({"a dialog", menu()});
  cases.back().signals.dialog_shown = true;
  cases.push_back({"input all the time", menu()});
  cases.back().signals.input = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameRest rest;
    EXPECT_EQ(drawn_over(rest, 0.0, 10.0, c.signals), 600);
    EXPECT_FALSE(rest.resting());
  }
}

TEST(FrameRestTest, ARestingScreenWakesForAStageChangeAWindowChangeAndATransitionAndSaysWhenItBegan) {
  struct Change {
    const char* what;
    FrameSignals signals;
  };
  std::vector<Change> changes = {{"another stage", menu(CurrentStage::Title)},
                                 {"another window size", menu()},
                                 {"full screen", menu()},
                                 {"a transition", menu()},
                                 {"a notice", menu()}};
  changes[1].signals.client = ClientSize{1024, 576};
  changes[2].signals.fullscreen = true;
  changes[3].signals.transition_running = true;
  changes[4].signals.notice = "Saving…";
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    FrameRest rest;
    int began = 0;
    for (double t = 0.0; t < 6.0; t += kTick) {
      rest.draws(t, menu());
      began += rest.rest_began() ? 1 : 0;
    }
    EXPECT_EQ(began, 1);
    ASSERT_TRUE(rest.resting());
    EXPECT_TRUE(rest.draws(6.0, change.signals));
    EXPECT_FALSE(rest.resting());
    EXPECT_TRUE(rest.draws(6.0 + kTick, change.signals));
  }
}

TEST(FrameRestTest, TheLoadingScreenIsDrawnAtTheLoadingRateWhileItsChartLoads) {
  FrameRest rest;
  FrameSignals loading = menu(CurrentStage::Loading);
  loading.chart_loading = true;
  EXPECT_TRUE(rest.draws(0.0, menu()));
  // The screen's first frame at once, then about one frame in each loading interval, a transition or not.
  EXPECT_TRUE(rest.draws(kTick, loading));
  EXPECT_NEAR(drawn_over(rest, 2 * kTick, 5.0, loading), 5.0 / FrameRest::kLoadingInterval, 2.0);
  loading.transition_running = true;
  EXPECT_NEAR(drawn_over(rest, 5.0 + 2 * kTick, 1.0, loading), 1.0 / FrameRest::kLoadingInterval, 2.0);
  EXPECT_FALSE(rest.resting());
  // Loaded: every frame again.
  loading.chart_loading = false;
  EXPECT_EQ(drawn_over(rest, 7.0, 1.0, loading), 60);
}

}  // namespace
}  // namespace zorvan
