#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zorvan_stages/src/stage05_settings/latency_calibration.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage05_settings/latency_calibration_dialog.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

using Verdict = LatencyCalibration::Verdict;
constexpr std::size_t kLead = LatencyCalibration::kLeadInClicks;

TEST(LatencyCalibration, MatchesEachPressToItsClickAndJudgesTheSpread) {
  struct Case {
    const char* name;
    /// The offset of tap `i` (seconds); NaN: no tap.
    double (*offset)(std::size_t i);
    Verdict verdict;
    double median;
  };
  const Case cases[] = {
      {"late by 30 ms", [](std::size_t i) { return 0.030 + (i % 3 == 0 ? 0.004 : -0.002); }, Verdict::Accepted, 0.028},
      {"early by 20 ms", [](std::size_t i) { return -0.020 + (i % 2 == 0 ? 0.003 : -0.003); }, Verdict::Accepted,
       -0.020},
      // One stray tap does not spoil a steady run.
      {"one stray tap", [](std::size_t i) { return i == 5 ? 0.180 : 0.010; }, Verdict::Accepted, 0.010},
      {"every other click", [](std::size_t i) { return i % 2 == 0 ? 0.015 : NAN; }, Verdict::Accepted, 0.015},
      {"too few", [](std::size_t i) { return i < 5 ? 0.015 : NAN; }, Verdict::TooFewTaps, 0.015},
      {"all over the place",
       [](std::size_t i) {
         static const double spread[] = {-0.08, 0.07,  -0.05, 0.08,  0.0,  -0.07, 0.06,  -0.02,
                                         0.03,  -0.06, 0.05,  -0.03, 0.02, 0.08,  -0.08, 0.01};
         return spread[i];
       },
       Verdict::TooWide, 0.005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyCalibration run(10.0, 0.5);
    for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
      const double offset = c.offset(i);
      if (!std::isnan(offset)) {
        EXPECT_TRUE(run.tap(run.click_time(kLead + i) + offset));
      }
    }
    const auto outcome = run.outcome();
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_NEAR(outcome.median, c.median, 1e-9);
  }
}

TEST(LatencyCalibration, LeavesOutPressesItCannotMatch) {
  LatencyCalibration run(10.0, 0.5);
  EXPECT_FALSE(run.tap(run.click_time(0)));                            // a count-in click
  EXPECT_FALSE(run.tap(run.click_time(kLead) - 0.25));                 // half-way: neither click
  EXPECT_FALSE(run.tap(run.click_time(run.click_count() - 1) + 0.3));  // after the last
  EXPECT_FALSE(run.tap(NAN));
  EXPECT_TRUE(run.tap(run.click_time(kLead) + 0.01));
  EXPECT_FALSE(run.tap(run.click_time(kLead) + 0.02));  // a second press for the same click
  EXPECT_EQ(run.outcome().taps, 1u);
  EXPECT_FALSE(run.finished(run.click_time(run.click_count() - 1)));
  EXPECT_TRUE(run.finished(run.click_time(run.click_count() - 1) + 0.25));
}

TEST(LatencyCalibration, TheCorrectionStaysWithinTheSettingsRange) {
  EXPECT_EQ(corrected_latency(10, 0.030, 0, 500), 40u);
  EXPECT_EQ(corrected_latency(40, -0.0204, 0, 500), 20u);
  EXPECT_EQ(corrected_latency(10, -0.050, 5, 500), 5u);
  EXPECT_EQ(corrected_latency(480, 0.100, 0, 500), 500u);
  EXPECT_EQ(corrected_latency(30, NAN, 0, 500), 30u);
}

/// A key press stamped `time`.
vxk::input::InputEvent key_press(std::uint64_t key, double time) {
  vxk::input::InputEvent e;
  e.key.device_id.device_type = vxk::input::InputDeviceType::Keyboard;
  e.key.event_type = vxk::input::InputEventType::KeyboardKey;
  e.key.packed_key = key;
  e.state = vxk::input::InputState::Pressed;
  e.time = time;
  return e;
}

TEST(LatencyCalibrationDialog, TapsEveryClickHandsEachClickOutOnceAndOffersOnlyAnAcceptedResult) {
  LatencyCalibrationDialog dialog("en-US", {}, 10, HeardDelay{0.05});
  const double start = 3.0;
  dialog.feed(start, {});
  EXPECT_TRUE(dialog.navigating());
  dialog.start_tapping(start);  // the "Tap along" button
  dialog.feed(start, std::vector{key_press(13, start)});
  ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Tapping);
  // Every press is a tap now: the buttons take none.
  EXPECT_FALSE(dialog.navigating());
  ASSERT_TRUE(dialog.run);
  const auto& run = *dialog.run;
  EXPECT_GT(run.click_time(0), start);

  std::vector<double> handed;
  for (double now = start; now < run.click_time(run.click_count() - 1) + 1.0; now += 1.0 / 60.0) {
    std::vector<vxk::input::InputEvent> events;
    for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
      // Enter is a tap too while tapping.
      const double t = run.click_time(kLead + i) - 0.020;
      if (t >= now - 1.0 / 60.0 && t < now) events.push_back(key_press(i % 2 == 0 ? 88 : 13, t));
    }
    dialog.feed(now, events);
    for (const double c : dialog.take_clicks(now + 0.2)) handed.push_back(c);
  }
  ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Outcome);
  ASSERT_EQ(handed.size(), run.click_count());
  for (std::size_t i = 0; i < handed.size(); ++i) EXPECT_DOUBLE_EQ(handed[i], run.click_time(i));
  EXPECT_NEAR(run.outcome().median, -0.020, 1e-9);
  EXPECT_EQ(dialog.proposed_latency, 0u);  // 10 ms − 20 ms, at the lowest
  EXPECT_EQ(dialog.held_at(), 0u);
  // The outcome's buttons take presses once late taps of the run are over.
  const double end = run.click_time(run.click_count() - 1) + 1.0;
  dialog.feed(end, {});
  EXPECT_TRUE(dialog.navigating());
  EXPECT_EQ(dialog.result, LatencyCalibrationResult::None);
}

// "Median +45 ms" on a stored 10 ms with 85 ms measured at the output: the proposal stops at 85 and says why;
// within the range nothing is held; Escape during a run goes back to the menu, from the menu it closes.
TEST(LatencyCalibrationDialog, TheProposalSaysWhereTheRangeHoldsItAndEscapeGoesBack) {
  struct Case {
    const char* name;
    std::uint32_t latency;
    std::uint32_t minimum;
    double median;
    std::uint32_t proposed;
    std::optional<std::uint32_t> held;
  };
  const Case cases[] = {
      {"below the measured delay", 10, 85, 0.045, 85, 85},
      {"above it", 60, 85, 0.045, 105, std::nullopt},
      {"at the top", 480, 0, 0.045, 500, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyCalibrationDialog dialog("en-US", {}, c.latency, HeardDelay{0.085});
    dialog.minimum_latency = c.minimum;
    double now = 3.0;
    dialog.start_tapping(now);
    const auto run = *dialog.run;
    for (; now < run.click_time(run.click_count() - 1) + 1.0; now += 1.0 / 60.0) {
      std::vector<vxk::input::InputEvent> events;
      for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
        const double t = run.click_time(kLead + i) + c.median;
        if (t >= now - 1.0 / 60.0 && t < now) events.push_back(key_press(88, t));
      }
      dialog.feed(now, events);
    }
    ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Outcome);
    EXPECT_EQ(dialog.proposed_latency, c.proposed);
    EXPECT_EQ(dialog.held_at(), c.held);
  }
  LatencyCalibrationDialog dialog("en-US", {}, 10, HeardDelay{0.05});
  dialog.start_tapping(1.0);
  dialog.feed(1.1, std::vector{key_press(27, 1.1)});
  EXPECT_EQ(dialog.part, LatencyCalibrationDialog::Part::Menu);
  EXPECT_EQ(dialog.result, LatencyCalibrationResult::None);
  dialog.back();
  EXPECT_EQ(dialog.result, LatencyCalibrationResult::Close);
}

// Both runs measure presses as the judgement will see them, the stored input correction taken off. A run by
// ear moves the output latency; a run by sight moves the input correction and the sounds by as much, so that
// the clicks stay where a run by ear put them.
TEST(LatencyCalibrationDialog, EachRunCorrectsWhatIsLeftOfTheStoredCorrections) {
  using Measure = LatencyCalibrationDialog::Measure;
  struct Case {
    const char* name;
    Measure measure;
    std::int32_t input;
    /// Press stamp − click (seconds).
    double stamp_offset;
    std::uint32_t latency;
    std::int32_t proposed_input;
  };
  const Case cases[] = {
      {"by ear", Measure::Sound, 10, 0.035, 65, 10},
      {"by sight", Measure::Sight, 10, 0.040, 10, 40},
      {"by sight, early", Measure::Sight, 0, -0.015, 55, -15},
      // The correction stops at its limit; the sounds move only by what it moved.
      {"by sight, at the limit", Measure::Sight, 290, 0.310, 30, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyCalibrationDialog dialog("en-US", {}, 40, HeardDelay{0.01}, c.input);
    double now = 3.0;
    if (c.measure == Measure::Sight) {
      dialog.start_sight(now);
      ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Sight);
      EXPECT_FALSE(dialog.take_clicks(now + 1.0).empty());  // the check clicks along
      now += 1.0;
    }
    dialog.start_tapping(now, c.measure);
    ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Tapping);
    ASSERT_EQ(dialog.measure, c.measure);
    const auto run = *dialog.run;
    std::size_t clicks = 0;
    for (; now < run.click_time(run.click_count() - 1) + 1.0; now += 1.0 / 60.0) {
      std::vector<vxk::input::InputEvent> events;
      for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
        const double t = run.click_time(kLead + i) + c.stamp_offset;
        if (t >= now - 1.0 / 60.0 && t < now) events.push_back(key_press(88, t));
      }
      dialog.feed(now, events);
      clicks += dialog.take_clicks(now + 0.2).size();
    }
    ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Outcome);
    // A run to the marker is silent: the clicks would pull the taps to the ear.
    EXPECT_EQ(clicks, c.measure == Measure::Sound ? run.click_count() : 0u);
    EXPECT_EQ(dialog.run->outcome().verdict, Verdict::Accepted);
    EXPECT_EQ(dialog.proposed_latency, c.latency);
    EXPECT_EQ(dialog.proposed_input_latency, c.proposed_input);
  }
}

// The clicks are heard with the delay of now: a buffer the game lengthened after breaks adds to every tap, and
// the proposal leaves that out. A delay that changed between a run's clicks measured two delays: no proposal.
// A change before the first click or after the last one was placed mixes nothing.
TEST(LatencyCalibrationDialog, TheProposalLeavesOutALengthenedBufferAndARunOverTwoDelaysIsRefused) {
  const HeardDelay set{0.0115, 0.0105, 0.0};
  const HeardDelay widened{0.0195, 0.0185, 0.008};
  constexpr double kStart = 3.0;
  const LatencyCalibration clicks(kStart + LatencyCalibrationDialog::kInterval, LatencyCalibrationDialog::kInterval);
  const double last_click = clicks.click_time(clicks.click_count() - 1);
  struct Case {
    const char* name;
    HeardDelay first;
    /// From this play-clock time on, the output has `then`.
    double change_at;
    HeardDelay then;
    Verdict verdict;
    double left_out;
  };
  constexpr double kNever = 1e9;
  // How far ahead the clicks are handed out: one at a time, each in a frame of its own.
  constexpr double kAhead = 0.03;
  constexpr double kFrame = 1.0 / 60.0;
  // The frame that hands out the last click.
  double last_placed = kStart;
  while (last_placed + kAhead <= last_click) last_placed += kFrame;
  const Case cases[] = {
      {"as set", set, kNever, set, Verdict::Accepted, 0.0},
      // The figures: taps 8 ms later on a 10 ms setting after the buffer grew by 8 ms.
      {"lengthened", widened, kNever, widened, Verdict::Accepted, 0.008},
      {"lengthened before the first click", set, kStart + 0.2, widened, Verdict::Accepted, 0.008},
      {"lengthened between clicks", set, clicks.click_time(9) - 0.3, widened, Verdict::DelayChanged, 0.0},
      {"stepped back between clicks", widened, clicks.click_time(12) - 0.3, set, Verdict::DelayChanged, 0.008},
      // Seen only in the frame after: the last click may have been placed with either.
      {"stepped back as the last click was placed", widened, last_placed + kFrame / 2.0, set, Verdict::DelayChanged,
       0.008},
      {"stepped back after the last click", widened, last_click + 0.1, set, Verdict::Accepted, 0.008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output_at = [&](double t) { return t >= c.change_at ? c.then : c.first; };
    LatencyCalibrationDialog dialog("en-US", {}, 10, c.first);
    double now = kStart;
    dialog.start_tapping(now);
    const auto run = *dialog.run;
    std::size_t handed = 0;
    for (; now < last_click + 1.0; now += kFrame) {
      // The stage reads the output before the frame's clicks.
      dialog.see_output(output_at(now));
      std::vector<vxk::input::InputEvent> events;
      for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
        // On each click as heard (with the delay it was placed with), 2.4 ms of the player's own behind it.
        const double click = run.click_time(kLead + i);
        const double t = click + output_at(click - kAhead).delay - 0.010 + 0.0024;
        if (t >= now - kFrame && t < now) events.push_back(key_press(88, t));
      }
      dialog.feed(now, events);
      handed += dialog.take_clicks(now + kAhead).size();
    }
    ASSERT_EQ(dialog.part, LatencyCalibrationDialog::Part::Outcome);
    EXPECT_EQ(handed, run.click_count());
    EXPECT_EQ(dialog.run->outcome().verdict, c.verdict);
    EXPECT_NEAR(dialog.widening_left_out(), c.left_out, 1e-12);
    // 10 ms + the player's 2.4 ms, rounded; the lengthening's 8 ms would have made it 22.
    if (c.verdict == Verdict::Accepted) {
      EXPECT_EQ(dialog.proposed_latency, 14u);
    }
  }
}

TEST(LatencyCalibrationDialog, ShowsTheDelayOfNowWithItsBufferAndTheLengthening) {
  const zorvan_resources::MessageCatalog texts;
  EXPECT_EQ(heard_delay_lines(HeardDelay{0.0115, 0.0105, 0.0}, texts, "en-US"),
            std::vector<std::string>{"Output delay now: 11.5 ms (buffer 10.5 ms, server and device 1.0 ms)"});
  const auto widened = heard_delay_lines(HeardDelay{0.0195, 0.0185, 0.008}, texts, "ja-JP");
  ASSERT_EQ(widened.size(), 2u);
  EXPECT_EQ(widened[0], "今の出力遅延: 19.5 ms (バッファ 18.5 ms, サーバーとデバイス 1.0 ms)");
  EXPECT_TRUE(widened[1].ends_with(": 8.0 ms")) << widened[1];
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
