#pragma once
// vxk-private: the canvas's drawing on a GPU render target goes through a CPU image: composited into the
// target where it was drawn, and the target's pixels read back under it where drawing needs what is there.
#include <cairo.h>
#include <epoxy/gl.h>

#include <cstdint>

#include <vxk/src/graphics/device_types.hpp>

namespace vxk::graphics {

class GlDevice;
class GpuPipeline;
class GpuRenderTarget;

class CanvasGpuComposite {
 public:
  /// Uploads the `dirty` device rectangle of `surface` (the target's size) and draws it into `target` over
  /// what the target holds (`over`) or in its place (GL thread). False when nothing was drawn (an empty
  /// rectangle, a pipeline or framebuffer that cannot be made).
  bool composite(GpuRenderTarget& target, GpuPipeline& pipeline, cairo_surface_t* surface, const RectF& dirty,
                 bool over);
  /// Paints the target's current pixels under what `surface` holds (GL thread); false when they cannot be read.
  static bool paint_target_below(GpuRenderTarget& target, cairo_surface_t* surface);
  /// Lets go of the upload texture.
  void release(GlDevice& gl);

 private:
  GLuint upload_texture_ = 0;
  std::uint32_t upload_w_ = 0;
  std::uint32_t upload_h_ = 0;
};

}  // namespace vxk::graphics
