// A menu screen at rest, in the real program on a display (Xvfb): the title left alone draws only at the rest
// rate while its updates go on every frame, and a pad hit (one the title does nothing with) is drawn in the
// very frame that takes it up, every frame after it at the full rate again. A machine too busy to update the
// resting title often enough to tell a rest is reported, not failed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include <vxk/src/graphics/graphics_system.hpp>

#include "frame_rest.hpp"
#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-menu-rest");
  return r;
}
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::InProcessProgramEnvironment(root()));

constexpr std::uint8_t kTitleWaitInput = 3;
/// How long each stretch is counted.
constexpr double kStretch = 2.0;

/// Frames (updates) and presents over a stretch of the title.
struct Count {
  int updates = 0;
  std::uint64_t presents = 0;
  double seconds = 0.0;
  double updates_per_second() const { return seconds > 0 ? updates / seconds : 0.0; }
  double presents_per_second() const { return seconds > 0 ? static_cast<double>(presents) / seconds : 0.0; }
};

struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}
  enum class Step { Settle, Active, WaitRest, Resting, Pressed, AfterPress, Done } step = Step::Settle;
  Clock::time_point since;
  std::uint64_t presents_at = 0;
  Count active, resting, after_press;
  /// The frame that took up the press was drawn.
  std::optional<bool> press_frame_drawn;
  std::uint64_t presents_at_press = 0;

  static std::uint64_t presents(const AppContext& context) {
    return context.graphics_system->read()->device_counters().presents;
  }
  /// Seconds since the current step began.
  double step_seconds() const { return std::chrono::duration<double>(Clock::now() - since).count(); }
  void begin(Step next, const AppContext& context) {
    step = next;
    since = Clock::now();
    presents_at = presents(context);
  }
  void end(Count& count, const AppContext& context) {
    count.seconds = step_seconds();
    count.presents = presents(context) - presents_at;
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    begin_state(stage, context);
    if (stage != CurrentStage::Title || state != kTitleWaitInput || closing) return state;
    switch (step) {
      case Step::Settle:
        // The opening transition has just ended: the quiet time runs from here, and the count of the awake
        // title ends well within it.
        if (since == Clock::time_point{}) since = Clock::now();
        if (step_seconds() > 0.3) begin(Step::Active, context);
        break;
      case Step::Active:
        ++active.updates;
        if (step_seconds() >= kStretch) {
          end(active, context);
          begin(Step::WaitRest, context);
        }
        break;
      case Step::WaitRest:
        if (step_seconds() > FrameRest::kQuietSeconds) begin(Step::Resting, context);
        break;
      case Step::Resting:
        ++resting.updates;
        if (step_seconds() >= kStretch) {
          end(resting, context);
          press(context, test::kTom2Pad);
          step = Step::Pressed;
        }
        break;
      case Step::Pressed:
        if (press_unseen()) break;
        presents_at_press = presents(context);
        begin(Step::AfterPress, context);
        break;
      case Step::AfterPress:
        if (!press_frame_drawn) press_frame_drawn = presents(context) > presents_at_press;
        ++after_press.updates;
        if (step_seconds() >= 1.0) {
          end(after_press, context);
          step = Step::Done;
          close(context);
        }
        break;
      case Step::Done: break;
    }
    return state;
  }
};

TEST(MenuRest, TheTitleLeftAloneDrawsAtTheRestRateAndAPadHitIsDrawnAtOnce) {
  auto driver = std::make_shared<Driver>();
  const auto ran = test::run_life(driver);
  ASSERT_TRUE(ran) << ran.error().to_string();
  ASSERT_EQ(driver->step, Driver::Step::Done);
  const auto report = [](const char* what, const Count& c) {
    std::cout << what << ": " << c.updates_per_second() << " updates/s, " << c.presents_per_second()
              << " frames drawn/s\n";
  };
  report("active", driver->active);
  report("resting", driver->resting);
  report("after the press", driver->after_press);
  const double full = driver->active.updates_per_second();
  // Awake, every update is drawn.
  EXPECT_GE(driver->active.presents_per_second(), full * 0.9);
  // The press is drawn in its own frame, and the frames after it at the full rate.
  ASSERT_TRUE(driver->press_frame_drawn.has_value());
  EXPECT_TRUE(*driver->press_frame_drawn);
  EXPECT_GE(driver->after_press.presents_per_second(), driver->after_press.updates_per_second() * 0.9);
  // At rest the updates go on (faster than awake: drawing is what costs) while frames are drawn at about the
  // rest rate. The resting frames may come up to 1.5 times the rest rate: a machine that updates fewer than
  // twice that many times a second cannot show a rest.
  const double resting = driver->resting.updates_per_second();
  if (resting < 2.0 / FrameRest::kRestInterval) {
    GTEST_SKIP() << "this machine updates the resting title only " << resting
                 << " times a second: too few to see a rest";
  }
  EXPECT_GE(resting, full * 0.5);
  EXPECT_LE(driver->resting.presents_per_second(), 1.5 / FrameRest::kRestInterval);
  EXPECT_GE(driver->resting.presents_per_second(), 0.4 / FrameRest::kRestInterval);
}

}  // namespace
}  // namespace zorvan
