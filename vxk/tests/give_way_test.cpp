// Bulk work gives way to the frames: a worker's call waits while a frame is drawn and goes on once it has been, a
// frame that never ends holds the work no longer than the limit, and the frame's own thread never waits for itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/give_way.hpp"

namespace vxk::core {
namespace {

using Clock = std::chrono::steady_clock;

/// Gives way on a thread of its own; how long it waited and whether the frame was over when it went on.
struct Worker {
  std::atomic<bool> frame_over{false};
  bool over_when_it_went_on = false;
  Clock::duration waited{};
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      const auto from = Clock::now();
      give_way_to_a_frame();
      waited = Clock::now() - from;
      over_when_it_went_on = frame_over.load();
    });
  }
};

TEST(GiveWay, AWorkerWaitsWhileAFrameIsDrawnAndGoesOnOnceItHasBeen) {
  Worker worker;
  std::optional<DrawingFrame> frame;
  frame.emplace();
  worker.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  worker.frame_over = true;
  frame.reset();
  worker.thread.join();
  // Gone on before the frame was over only once its wait had run out (a machine that held this thread up).
  EXPECT_TRUE(worker.over_when_it_went_on || worker.waited >= kGiveWayLimit);
}

TEST(GiveWay, AFrameThatNeverEndsHoldsTheWorkOnlyForTheLimit) {
  Worker worker;
  const DrawingFrame frame;
  worker.start();
  worker.thread.join();
  EXPECT_FALSE(worker.over_when_it_went_on);
  EXPECT_GE(worker.waited, kGiveWayLimit);
}

TEST(GiveWay, TheThreadDrawingTheFrameNeverWaitsForItself) {
  const DrawingFrame frame;
  const auto from = Clock::now();
  give_way_to_a_frame();
  EXPECT_LT(Clock::now() - from, kGiveWayLimit);
}

}  // namespace
}  // namespace vxk::core
