#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/play_clock.hpp"

namespace {

using vxk::audio::ClockLine;
using vxk::audio::PlayClock;
using vxk::audio::PublishedClock;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBuffer = 512;
constexpr double kPeriod = kBuffer / kRate;

/// A device that plays at a steady rate and asks for buffers at moments that a scenario moves early or late.
/// Buffer k is taken when the device, had it been asked on time, would still hold `hold` frames ahead of the
/// one being heard; a late request is served from what it holds, so the frames heard never stop.
struct Scenario {
  std::string name;
  std::uint32_t hold = kBuffer;
  /// The device's rate against the counter's, as a fraction (0.001: 0.1 % fast).
  double drift = 0.0;
  /// How early (negative) or late the k-th request comes, in seconds.
  std::function<double(int)> jitter = [](int) { return 0.0; };
  /// Requests from `stall_at` on come `stall` seconds later: the device runs dry, stands, and starts again
  /// once it holds `hold` frames.
  int stall_at = -1;
  double stall = 0.0;
  int callbacks = 2000;
};

/// What a run saw, in frames.
struct Outcome {
  double worst_backward_step = 0.0;
  double max_lead = 0.0;
  double max_lag = 0.0;
  /// The fastest the clock ran between two readings, as a multiple of the nominal rate.
  double max_speed = 0.0;
};

/// A small deterministic generator: the same jitter on every platform.
double unit_noise(int k) {
  std::uint32_t x = static_cast<std::uint32_t>(k) * 2654435761u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0;  // [-1, 1]
}

Outcome run(const Scenario& s) {
  PlayClock clock(static_cast<std::uint32_t>(kRate), kBuffer, s.hold);
  const double rate = kRate * (1.0 + s.drift);
  const double start = 1000.0;  // when the first frame is heard
  const double stalled_at = s.stall_at < 0 ? 0.0 : static_cast<double>(s.stall_at) * kBuffer;
  const auto played = [&](double t) {
    const double run_on = rate * (t - start);
    if (s.stall_at < 0) return std::max(0.0, run_on);
    return std::max({0.0, std::min(run_on, stalled_at), rate * (t - start - s.stall)});
  };

  Outcome out;
  bool first = true;
  double last_t = 0.0;
  double last_p = 0.0;
  const auto read = [&](double t) {
    const double p = clock.position(t);
    const double truth = played(t);
    out.max_lead = std::max(out.max_lead, p - truth);
    out.max_lag = std::max(out.max_lag, truth - p);
    if (!first) {
      out.worst_backward_step = std::max(out.worst_backward_step, last_p - p);
      const double dt = t - last_t;
      const double moved = p - last_p;
      if (moved > 1e-6) out.max_speed = std::max(out.max_speed, dt > 0.0 ? moved / (dt * kRate) : 1e9);
    }
    first = false;
    last_t = t;
    last_p = p;
  };

  constexpr double kReadEvery = 0.00025;
  double previous = 0.0;
  double next_read = 0.0;
  for (int k = 0; k < s.callbacks; ++k) {
    double due = start + (static_cast<double>(k) * kBuffer - s.hold) / rate;
    if (s.stall_at >= 0 && k >= s.stall_at) due += s.stall;
    const double at = std::max(previous, due + s.jitter(k));
    if (k == 0) next_read = at;
    // A request never comes so late that the device has played everything it took.
    EXPECT_LE(played(at), static_cast<double>(clock.taken()) + 1e-6) << s.name << " is no jitter at " << k;
    for (; next_read < at; next_read += kReadEvery) read(next_read);
    read(at);
    clock.on_callback(kBuffer, at);
    read(at);
    previous = at;
  }
  return out;
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> list;
  list.push_back({.name = "on time"});
  list.push_back(
      {.name = "late by 0.9 buffer, then caught up", .jitter = [](int k) { return k % 7 == 3 ? 0.9 * kPeriod : 0.0; }});
  list.push_back({.name = "early by 0.9 buffer", .jitter = [](int k) { return k % 5 == 2 ? -0.9 * kPeriod : 0.0; }});
  list.push_back({.name = "late then early in turns",
                  .jitter = [](int k) { return k % 2 == 0 ? 0.45 * kPeriod : -0.45 * kPeriod; }});
  list.push_back({.name = "random within 0.9 buffer", .jitter = [](int k) { return 0.9 * kPeriod * unit_noise(k); }});
  list.push_back(
      {.name = "device 0.1 % fast", .drift = 0.001, .jitter = [](int k) { return 0.5 * kPeriod * unit_noise(k); }});
  list.push_back(
      {.name = "device 0.1 % slow", .drift = -0.001, .jitter = [](int k) { return 0.5 * kPeriod * unit_noise(k); }});
  list.push_back({.name = "device 6 % fast, sleeping whole milliseconds", .drift = 0.06, .jitter = [](int k) {
                    return 0.3 * kPeriod * unit_noise(k);
                  }});
  list.push_back({.name = "runs dry and starts again", .stall_at = 700, .stall = 5 * kPeriod});
  // A sound server that reports its latency: the device holds almost three buffers, and its first requests
  // come close together to fill them.
  list.push_back({.name = "server latency, filled in a hurry", .hold = kBuffer + 960, .jitter = [](int k) {
                    return k < 3 ? -0.6 * k * kPeriod : 0.9 * kPeriod * unit_noise(k);
                  }});
  return list;
}

TEST(PlayClock, EarlyAndLateCallbacksNeitherStepBackNorLeaveTheFramesPlayed) {
  for (const auto& s : scenarios()) {
    const Outcome o = run(s);
    EXPECT_EQ(o.worst_backward_step, 0.0) << s.name;
    EXPECT_LE(o.max_lead, kBuffer) << s.name;
    EXPECT_LE(o.max_lag, kBuffer) << s.name;
    // Jitter is absorbed by running a little faster or slower, never by a jump.
    EXPECT_LE(o.max_speed, 1.0 + PlayClock::kMaxSlew + 1e-9) << s.name;
  }
}

TEST(PlayClock, StandsWhereTheDeviceStopsTakingAndStartsOverAfterReset) {
  PlayClock clock(static_cast<std::uint32_t>(kRate), kBuffer, kBuffer);
  EXPECT_EQ(clock.position(5.0), 0.0) << "nothing taken, nothing played";
  double t = 10.0;
  for (int k = 0; k < 50; ++k, t += kPeriod) clock.on_callback(kBuffer, t);
  const double taken = 50.0 * kBuffer;
  // The device stops asking: it plays out what it holds, then the clock stands, as read from the published
  // line too.
  const double before = clock.position(t);
  EXPECT_LT(before, taken);
  EXPECT_EQ(clock.position(t + 1.0), taken);
  EXPECT_EQ(clock.line().position_at(t + 2.0), taken);
  // A reading stamped before an earlier one does not take the clock back.
  EXPECT_EQ(clock.position(t), taken);

  // A device that takes many buffers at once, far faster than it could play them (a driver that does not
  // run in real time): the clock moves to the estimate at once instead of running fast for seconds.
  t += 3.0;
  for (int k = 0; k < 40; ++k) clock.on_callback(kBuffer, t);
  const double estimate = 89.0 * kBuffer - kBuffer;
  EXPECT_GE(clock.position(t), estimate - 8 * kBuffer);
  EXPECT_LE(clock.position(t), estimate);

  clock.reset();
  EXPECT_EQ(clock.position(t + 3.0), 0.0);
  EXPECT_EQ(clock.taken(), 0u);
  EXPECT_EQ(clock.line().position_at(t + 3.0), 0.0);
  clock.on_callback(kBuffer, t + 3.0);
  EXPECT_EQ(clock.position(t + 3.0), 0.0) << "the first buffer is not heard yet";
  EXPECT_NEAR(clock.position(t + 3.0 + 2 * kPeriod), kBuffer, 1e-6);
}

/// A sound server's reports of where its sound is: a steady sound that runs dry now and then keeps its timeline
/// (the server played silence in place of what came late), one that stands still (a server held up) or leaps
/// (a sink started again further on). The clock follows each without stepping back, runs on past what it was
/// given, and counts the jumps.
TEST(PlayClock, FollowsAServersReportsThroughItsGapsStandsAndLeaps) {
  constexpr std::uint32_t kPeriodFrames = 240;
  constexpr double kReportEvery = kPeriodFrames / kRate;
  struct Case {
    std::string name;
    /// The sound's true position (frames) at counter time t (the first frame heard at t = 10).
    std::function<double(double)> truth;
    std::uint64_t jumps;
    /// How far behind the truth the clock may fall while it stands or catches up (frames).
    double lag;
  };
  const std::vector<Case> cases{
      {"steady", [](double t) { return (t - 10.0) * kRate; }, 0, 2 * kPeriodFrames},
      // Reports that arrive late say where the sound was when they were written: the truth is the same line.
      {"held up 80 ms at 12 s",
       [](double t) {
         return (t - 10.0 - (t > 12.08 ? 0.08 : t > 12.0 ? t - 12.0 : 0.0)) * kRate;
       },
       1, 2 * kPeriodFrames},
      {"leaps 100 ms ahead at 12 s", [](double t) { return (t - 10.0 + (t > 12.0 ? 0.1 : 0.0)) * kRate; }, 1,
       2 * kPeriodFrames},
  };
  for (const Case& c : cases) {
    PlayClock clock(static_cast<std::uint32_t>(kRate), kPeriodFrames, kPeriodFrames);
    double last = 0.0;
    double worst_lead = 0.0;
    double worst_lag = 0.0;
    for (double t = 10.0; t < 14.0; t += kReportEvery) {
      clock.on_report(c.truth(t), t);
      for (double r = t; r < t + kReportEvery; r += kReportEvery / 4) {
        const double p = clock.position(r);
        ASSERT_GE(p, last) << c.name << " stepped back at " << r;
        last = p;
        if (r > 10.05) {
          worst_lead = std::max(worst_lead, p - c.truth(r));
          worst_lag = std::max(worst_lag, c.truth(r) - p);
        }
      }
    }
    EXPECT_EQ(clock.jumps(), c.jumps) << c.name;
    // A sound that stands is waited for once it is four periods behind, never later.
    EXPECT_LE(worst_lead, 5 * kPeriodFrames) << c.name;
    EXPECT_LE(worst_lag, c.lag) << c.name;
    // With no more reports the clock runs on (the server goes on playing, silence or not).
    EXPECT_GT(clock.line().position_at(20.0), c.truth(14.0) + kRate);
  }
}

TEST(PublishedClock, ReadersGetWholeLinesWhileTheWriterPublishes) {
  // Every line published has the same number in each of its fields: a reader that got a torn line would
  // see two different numbers. (A reader may get the line before the latest; the audio system's readers
  // keep their own floor.)
  PublishedClock cell;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t k = 1; !stop.load(); ++k) {
      const double v = static_cast<double>(k);
      cell.publish(ClockLine{v, v, v, v, v, k, v});
    }
  });
  std::uint64_t reads = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < deadline) {
    const ClockLine l = cell.read();
    const auto k = static_cast<double>(l.callbacks);
    ASSERT_TRUE(l.anchor_time == k && l.anchor_position == k && l.speed == k && l.slew == k && l.slew_for == k &&
                l.taken == k);
    ++reads;
  }
  stop = true;
  writer.join();
  EXPECT_GT(reads, 0u);
}

}  // namespace
