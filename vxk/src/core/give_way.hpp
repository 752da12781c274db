#pragma once
// Frames before bulk work. The frame loop marks the frames that must not wait (`DrawingFrame`, from its decision to
// draw to the present: a new screen's first ones); work that takes every processor the game may use for a while (a
// chart's sounds) calls `give_way_to_a_frame` between its pieces on one of its threads, which then waits while such a
// frame is drawn, so that the frame has a processor to itself. Only a few frames are marked: a chart's load that gave
// way to every frame on one processor took twice as long, with its frames no more often than when it did not.
#include <chrono>

namespace vxk::core {

/// How long a piece of bulk work waits at most for a frame to be drawn.
inline constexpr std::chrono::milliseconds kGiveWayLimit{100};

/// The frame loop draws a frame while one lives (one at a time, on the frame thread).
class DrawingFrame {
 public:
  DrawingFrame();
  ~DrawingFrame();
  DrawingFrame(const DrawingFrame&) = delete;
  DrawingFrame& operator=(const DrawingFrame&) = delete;
};

/// Waits while a frame is being drawn, at most `kGiveWayLimit`; returns at once when none is. A blocking call: the
/// caller holds no lock guard.
void give_way_to_a_frame();

}  // namespace vxk::core
