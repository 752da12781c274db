#pragma once
// The canvas's bitmaps: a drawing target over a render target's pixels, or a CPU image that can be drawn.
#include <cstdint>
#include <memory>
#include <vector>

#include <vxk/src/graphics/device_types.hpp>

namespace vxk::graphics {

class GpuRenderTarget;

enum class InterpolationMode : std::uint8_t {
  NearestNeighbor = 0,
  Linear = 1,
  Cubic = 2,
  MultiSampleLinear = 3,
  Anisotropic = 4,
  HighQualityCubic = 5,
};
/// A bitmap of the canvas: a drawing target over a render target's pixels, or a CPU image that can be drawn.
class CanvasBitmap {
 public:
  /// A target over a GPU render target (what `RenderTargetTexture2D::bitmap` holds). Cannot be drawn.
  static std::shared_ptr<CanvasBitmap> for_render_target(std::weak_ptr<GpuRenderTarget> target, SizeF size, SizeF dpi);
  /// A CPU image of premultiplied BGRA pixels (`ignore_alpha`: drawn as opaque). Can be drawn and be a target.
  static std::shared_ptr<CanvasBitmap> from_pixels(std::uint32_t width, std::uint32_t height,
                                                   std::vector<std::uint8_t> bgra, bool ignore_alpha, SizeF dpi);
  /// A transparent CPU image.
  static std::shared_ptr<CanvasBitmap> create_image(std::uint32_t width, std::uint32_t height);

  /// Size in device-independent pixels (pixels × 96 ÷ DPI).
  SizeF size() const noexcept { return size_; }
  std::uint32_t pixel_width() const noexcept { return pixel_width_; }
  std::uint32_t pixel_height() const noexcept { return pixel_height_; }
  SizeF dpi() const noexcept { return dpi_; }
  bool is_image() const noexcept { return render_target_.expired() && !pixels_.empty(); }
  bool ignore_alpha() const noexcept { return ignore_alpha_; }
  /// The image pixels (premultiplied BGRA, top row first; empty for a render-target bitmap).
  const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }
  std::vector<std::uint8_t>& pixels_mut() noexcept { return pixels_; }
  const std::weak_ptr<GpuRenderTarget>& render_target() const noexcept { return render_target_; }

 private:
  std::weak_ptr<GpuRenderTarget> render_target_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t pixel_width_ = 0;
  std::uint32_t pixel_height_ = 0;
  SizeF size_;
  SizeF dpi_{96.0f, 96.0f};
  bool ignore_alpha_ = false;
};

}  // namespace vxk::graphics
