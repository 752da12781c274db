#pragma once
// The swap chain of the main window: a design-size back buffer (a framebuffer object) stretched over the
// window's client area at present, presents synchronised to the vertical blank (or held to the refresh
// rate by a frame limiter where the display cannot synchronise), and the frame-latency wait over a ring
// of GPU fences.
#include <chrono>
#include <cstdint>
#include <memory>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/device.hpp>

namespace vxk::graphics {

class GpuSwapChain;

class SwapChain {
 public:
  std::shared_ptr<GpuSwapChain> swap_chain;
  /// Description of buffer 0 as made: the design size, B8G8R8A8_UNORM, render target.
  TextureDesc back_buffer_desc;
  std::uint32_t buffer_count = 0;
  std::uint32_t maximum_frame_latency = 0;
  bool use_waitable_swapchain = false;

  /// Width and height are converted to unsigned integers (truncated; negative or NaN → 0).
  static Result<SwapChain> create(const Device& device, core::WindowHandle window, float width, float height,
                                  std::uint32_t buffer_count, bool use_waitable_swapchain,
                                  std::uint32_t maximum_frame_latency);
};

/// f32 → u32: truncated, negative or NaN → 0, beyond the range → 4294967295.
std::uint32_t size_to_u32(float v);

}  // namespace vxk::graphics
