#pragma once
// TextureDevice: the part of the graphics system that textures and render targets are made and drawn with
// (the GL device, the multithread lock around its use, the shared quad resources, the back buffer). The
// graphics system is one and makes the back buffer's render target; textures know only this part of it, so
// they sit below it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <type_traits>
#include <vector>

#include <vxk/src/graphics/default_texture2d_resources.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/sync/recursive_timed_mutex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class RenderTargetTexture2D;

class TextureDevice {
 public:
  TextureDevice(const TextureDevice&) = delete;
  TextureDevice& operator=(const TextureDevice&) = delete;

  /// Runs `op(const TextureDevice&)` with the shared graphics system read-locked, and returns what it returns.
  /// (A static member: an unqualified call would look into the graphics system, which the caller may not
  /// know.)
  template <class F>
  static auto with_read_lock(const RwLockEx<GraphicsSystem>& graphics, F&& op,
                             std::source_location loc = std::source_location::current());

  /// Runs `op(ImmediateContext&)` under the multithread lock, on the GL thread.
  template <class F>
  auto with_multithread_lock(F&& op, std::source_location loc = std::source_location::current()) const {
    check_disposed(loc);
    auto guard = enter_multithread(loc);
    ImmediateContext context(*gl_);
    return op(context);
  }

  /// Stops the program with "バグ: 既に dispose されているぞ！" once disposed.
  void check_disposed(std::source_location loc = std::source_location::current()) const;
  bool is_disposed() const noexcept { return disposed_.load(); }

  /// The current back buffer's render target (weak: entities upgrade it while they draw).
  std::weak_ptr<RenderTargetTexture2D> back_buffer() const;
  std::size_t back_buffer_index() const noexcept { return back_buffer_index_->load(); }

  const std::shared_ptr<GlDevice>& gl() const noexcept { return gl_; }
  const std::shared_ptr<Device>& device() const;
  const std::shared_ptr<DefaultTexture2DResources>& default_texture2d_resources() const;
  /// Horizontal and vertical DPI of the canvas (96).
  SizeF dpi() const noexcept { return dpi_; }

 protected:
  TextureDevice() = default;
  TextureDevice(TextureDevice&& o) noexcept;
  ~TextureDevice() = default;

  std::shared_ptr<GlDevice> gl_;
  std::shared_ptr<Device> device_;
  std::shared_ptr<DefaultTexture2DResources> default_texture2d_resources_;
  std::shared_ptr<RwLockEx<std::vector<std::shared_ptr<RenderTargetTexture2D>>>> back_buffer_render_targets_;
  std::unique_ptr<std::atomic<std::size_t>> back_buffer_index_;
  SizeF dpi_{96.0f, 96.0f};
  std::atomic<bool> disposed_{false};

 private:
  std::unique_lock<sync::RecursiveTimedMutex> enter_multithread(std::source_location loc) const;
};

// The graphics system's side of it, defined with the graphics system (which is a TextureDevice).

/// The device part of a graphics system the caller holds (read-locked or under construction).
const TextureDevice& texture_device(const GraphicsSystem& graphics);

namespace detail {
void read_texture_device(const RwLockEx<GraphicsSystem>& graphics, void (*run)(void*, const TextureDevice&), void* op,
                         std::source_location loc);
template <class Run>
void run_texture_device_op(void* op, const TextureDevice& device) {
  (*static_cast<Run*>(op))(device);
}
}  // namespace detail

template <class F>
auto TextureDevice::with_read_lock(const RwLockEx<GraphicsSystem>& graphics, F&& op, std::source_location loc) {
  using R = std::invoke_result_t<F&, const TextureDevice&>;
  if constexpr (std::is_void_v<R>) {
    auto run = [&](const TextureDevice& device) { op(device); };
    detail::read_texture_device(graphics, &detail::run_texture_device_op<decltype(run)>, &run, loc);
  } else {
    std::optional<R> result;
    auto run = [&](const TextureDevice& device) { result.emplace(op(device)); };
    detail::read_texture_device(graphics, &detail::run_texture_device_op<decltype(run)>, &run, loc);
    return std::move(*result);
  }
}

}  // namespace vxk::graphics
