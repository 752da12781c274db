#pragma once
// vxk-private: a framebuffer over a GPU texture, and reading a framebuffer's pixels back.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <vxk/src/graphics/gpu_texture.hpp>

namespace vxk::graphics {

/// A framebuffer over a colour texture with a 32-bit float depth buffer. The depth buffer is made and
/// attached only for drawing that uses it: a framebuffer without one lets the software renderer take its
/// faster paths.
class GpuRenderTarget {
 public:
  explicit GpuRenderTarget(std::shared_ptr<GpuTexture> color);
  ~GpuRenderTarget();
  GpuRenderTarget(const GpuRenderTarget&) = delete;
  GpuRenderTarget& operator=(const GpuRenderTarget&) = delete;

  const std::shared_ptr<GpuTexture>& color() const noexcept { return color_; }
  std::uint32_t width() const noexcept { return color_->desc().width; }
  std::uint32_t height() const noexcept { return color_->desc().height; }
  /// The framebuffer name, made on first use (GL thread); 0 when it cannot be made.
  GLuint ensure();
  /// Binds the framebuffer for drawing, with the depth buffer attached or not; false when it cannot be made.
  bool bind(bool with_depth = false);
  /// Whether the depth buffer is made (it is cleared with the colour from then on).
  bool has_depth() const noexcept { return depth_ != 0; }
  /// A clear of a depth buffer not made yet: the value it will start with.
  void note_depth_clear(float value);

 private:
  std::shared_ptr<GpuTexture> color_;
  GLuint fbo_ = 0;
  GLuint depth_ = 0;
  bool depth_attached_ = false;
  bool depth_fresh_ = true;
  float depth_clear_value_ = 1.0f;
};

/// Reads a framebuffer's pixels as premultiplied BGRA, top row first (the framebuffers hold the top row in
/// row 0).
std::vector<std::uint8_t> read_framebuffer(GLuint fbo, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                           std::uint32_t height);

}  // namespace vxk::graphics
