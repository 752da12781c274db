#pragma once
// CanvasPass: one drawing pass of the canvas into a target. It remembers the canvas's current target, begins
// drawing and points the canvas at the new target; ending the pass sets the remembered target back and ends
// drawing. A pass that is not ended explicitly ends when it goes out of scope, so that an early return on an
// error never leaves the canvas drawing or pointed at the wrong target.
#include <memory>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas.hpp>

namespace vxk::graphics {

class CanvasPass {
 public:
  CanvasPass(Canvas& canvas, std::shared_ptr<CanvasBitmap> target) : canvas_(&canvas), previous_(canvas.get_target()) {
    canvas_->begin_draw();
    canvas_->set_target(std::move(target));
  }
  CanvasPass(const CanvasPass&) = delete;
  CanvasPass& operator=(const CanvasPass&) = delete;
  ~CanvasPass() { static_cast<void>(end()); }

  /// Restores the remembered target and ends drawing; the result of ending. A second call does nothing.
  Result<void> end() {
    if (!canvas_) return {};
    Canvas* canvas = std::exchange(canvas_, nullptr);
    canvas->set_target(std::move(previous_));
    return canvas->end_draw();
  }

 private:
  Canvas* canvas_;
  std::shared_ptr<CanvasBitmap> previous_;
};

}  // namespace vxk::graphics
