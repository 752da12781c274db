#pragma once
// A texture that can be drawn into, with quads and with the 2D canvas, and then drawn like any other
// texture. The back buffer is one.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class CanvasBitmap;

/// A render target's draw target is its framebuffer (the colour texture and a 32-bit float depth buffer) with
/// its viewports and scissor rectangles.
class RenderTargetTexture2D : public DrawTarget {
 public:
  /// The render target's texture; drawing it shows what was rendered (only when it has a view).
  Texture2D texture;
  SizeF size;
  /// The canvas target over the same pixels.
  std::shared_ptr<CanvasBitmap> bitmap;
  std::shared_ptr<DepthStencilState> depth_stencil_state;

  /// An off-screen render target of width × height (premultiplied BGRA). No lists: one viewport and one
  /// scissor rectangle covering the whole target; given lists are used as they are, also when empty.
  static Result<std::shared_ptr<RenderTargetTexture2D>> create(const RwLockEx<GraphicsSystem>& graphics,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::optional<std::vector<Viewport>> viewports = {},
                                                               std::optional<std::vector<RectF>> scissor_rects = {});
  /// Wraps an existing texture (graphics system already locked), such as the back buffer's.
  static Result<std::shared_ptr<RenderTargetTexture2D>> from_borrowed(
      const GraphicsSystem& graphics, std::shared_ptr<GpuTexture> texture, std::shared_ptr<ShaderResourceView> view,
      std::optional<std::vector<Viewport>> viewports = {}, std::optional<std::vector<RectF>> scissor_rects = {});

  /// Clears colour (default opaque black), depth (1.0) and stencil (0). Never fails.
  void clear(const GraphicsSystem& graphics, ImmediateContext& context, std::optional<std::array<float, 4>> color = {},
             std::optional<float> depth = {}, std::optional<std::uint8_t> stencil = {}) const;
  /// The same, taking the graphics system's read lock and the multithread lock itself.
  void clear(const RwLockEx<GraphicsSystem>& graphics, std::optional<std::array<float, 4>> color = {},
             std::optional<float> depth = {}, std::optional<std::uint8_t> stencil = {}) const;

  /// Reads the target's pixels back as premultiplied BGRA, top row first (GL thread; for tests and capture).
  Result<std::vector<std::uint8_t>> read_pixels(const GraphicsSystem& graphics) const;
};

}  // namespace vxk::graphics
