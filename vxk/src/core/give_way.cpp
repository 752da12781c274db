/*
 * Keeps one process-wide count of frames being drawn, raised and lowered by the guard object, on
 * which other threads sleep until it reaches zero or a deadline passes.
 */
#include "core/give_way.hpp"

#include <atomic>
#include <thread>

#include "core/mod.hpp"
#include "sync/lock_layer.hpp"

namespace vxk::core {
namespace {

struct Frames {
  std::atomic<int> drawing{0};
  /// The thread drawing the frame, which never waits for itself.
  std::atomic<std::thread::id> drawer{};
  sync::TimedMutex mutex;
  sync::Condvar drawn;
};

Frames& frames() {
  static Frames f;
  return f;
}

}  // namespace

DrawingFrame::DrawingFrame() {
  Frames& f = frames();
  const auto guard = lock_with_timeout(f.mutex);
  f.drawer.store(std::this_thread::get_id());
  f.drawing.fetch_add(1);
}

DrawingFrame::~DrawingFrame() {
  Frames& f = frames();
  {
    // Lowering the count under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep.
    const auto guard = lock_with_timeout(f.mutex);
    f.drawing.fetch_sub(1);
  }
  f.drawn.notify_all();
}

void give_way_to_a_frame() {
  Frames& f = frames();
  if (f.drawing.load() == 0 || f.drawer.load() == std::this_thread::get_id()) return;
  // Fixed once, so early wake-ups or back-to-back frames cannot lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + kGiveWayLimit;
  auto guard = lock_with_timeout(f.mutex);
  while (f.drawing.load() > 0) {
    if (!f.drawn.wait_until(guard, deadline)) return;
  }
}

}  // namespace vxk::core
