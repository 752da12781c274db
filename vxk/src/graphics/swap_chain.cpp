/*
 * Makes the main window's swap chain: it checks the window and size, asks for vertical sync, reads
 * the display's refresh rate and hands a back buffer to a `GpuSwapChain`. Window and size errors
 * return before the swap interval is touched. The returned object shares ownership of the
 * `GpuSwapChain` and records the settings it was made with.
 */
#include "graphics/swap_chain.hpp"

#include <SDL.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core/log.hpp"
#include "core/aspect_fit.hpp"
#include "core/window_private.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_swap_chain.hpp"

namespace vxk::graphics {
namespace {
constexpr std::string_view kTarget = "vxk::graphics::swap_chain";
}  // namespace

std::uint32_t size_to_u32(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  // The bound is 2^32, since converting a float at or above it to 32 bits is undefined.
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

Result<SwapChain> SwapChain::create(const Device& device, core::WindowHandle window, float width, float height,
                                    std::uint32_t buffer_count, bool use_waitable_swapchain,
                                    std::uint32_t maximum_frame_latency) {
  log::Span span("新しい SwapChain インスタンスの生成", log::Level::info, kTarget);
  SDL_Window* w = core::sdl_window(window);
  if (!w || w != device.gl()->window()) {
    Error err(hresult::E_HANDLE, "ウィンドウハンドルが無効です。");
    log::error(kTarget, "SDL_GL_GetCurrentWindow: {}", err);
    return fail(std::move(err));
  }
  TextureDesc desc = TextureDesc::default_desc();
  desc.width = size_to_u32(width);
  desc.height = size_to_u32(height);
  desc.bind_flags = bind_flag::kRenderTarget | bind_flag::kShaderResource;
  // Checked after truncation, so 0.5, NaN and negative sizes all arrive as 0 and fail; 16384
  // itself passes.
  if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384) {
    Error err(hresult::E_INVALIDARG, fmt::format("バックバッファのサイズが不正です。({}x{})", desc.width, desc.height));
    log::error(kTarget, "glTexImage2D: {}", err);
    return fail(std::move(err));
  }
  // Vertical sync; where the display cannot give it the swap chain holds the rate itself.
  static_cast<void>(device.gl()->set_swap_interval(1));
  SDL_DisplayMode mode{};
  float refresh = 60.0f;
  // A failed display lookup gives -1, which becomes display 0; an unknown rate is reported as 0
  // and leaves 60.
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(w)), &mode) == 0 && mode.refresh_rate > 0) {
    refresh = static_cast<float>(mode.refresh_rate);
  }
  auto back_buffer = std::make_shared<GpuTexture>(device.gl(), desc);
  // On the GL thread the texture is made now, so that a failure reaches the caller; elsewhere this
  // step is passed over.
  if (device.gl()->on_gl_thread() && back_buffer->ensure() == 0) {
    Error err(hresult::E_FAIL, take_gl_error());
    log::error(kTarget, "glTexImage2D: {}", err);
    return fail(std::move(err));
  }
  SwapChain s;
  s.swap_chain = std::make_shared<GpuSwapChain>(device.gl(), std::move(back_buffer),
                                                std::max<std::uint32_t>(1, maximum_frame_latency), refresh);
  s.back_buffer_desc = desc;
  s.buffer_count = buffer_count;
  // Keeps the caller's number: a latency of 0 stays 0 here, though the `GpuSwapChain` was given 1.
  s.maximum_frame_latency = maximum_frame_latency;
  s.use_waitable_swapchain = use_waitable_swapchain;
  return s;
}

}  // namespace vxk::graphics
