#pragma once
// GraphicsSystem: owner of every device-level object the program draws with (GL context, swap chain,
// canvas, image decoding, shared quad resources, the back-buffer render target). The application context
// keeps exactly one behind a RwLockEx; every user takes its read lock, `dispose` runs under the write lock.
//
// The GL context is current on the thread that created the system (the frame thread "update"). Work on
// device objects runs through `with_multithread_lock`; textures may be made on other threads, their pixels
// reach the GPU on the GL thread. What textures use of the system is its `TextureDevice` part.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/default_texture2d_resources.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/swap_chain.hpp>
#include <vxk/src/graphics/texture_device.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

/// The current display mode: only its frequency is used.
struct DisplaySettings {
  std::uint32_t display_frequency = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Present count → refresh count of presents not yet seen on screen, and the latency estimate from them.
class PresentLatencyMap {
 public:
  /// One measurement: `last_present_count` (L) just presented, frame statistics reporting present P
  /// displayed at refresh R. R = 0 → zero, map untouched. Otherwise records L → R − 1 (first record kept),
  /// answers (R − E, wrapped) ÷ `frequency` for P's record E (zero when none), and forgets every key ≤ P.
  Duration measure(std::uint32_t last_present_count, const FrameStatistics& stats, std::uint32_t frequency);
  std::size_t size() const noexcept { return counts_.size(); }
  bool contains(std::uint32_t present_count) const { return counts_.contains(present_count); }

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> counts_;
};

class GraphicsSystem : public TextureDevice {
 public:
  GraphicsSystem(GraphicsSystem&&) noexcept;
  GraphicsSystem& operator=(GraphicsSystem&&) = delete;
  GraphicsSystem(const GraphicsSystem&) = delete;
  ~GraphicsSystem();

  /// Builds the system for `window` with a design-size back buffer; the GL context becomes current on the
  /// calling thread.
  static Result<GraphicsSystem> create(core::WindowHandle window, float design_width, float design_height,
                                       bool use_waitable_swapchain, std::uint32_t maximum_frame_latency);
  /// The same, wrapped for sharing.
  static Result<std::shared_ptr<RwLockEx<GraphicsSystem>>> create_shared(core::WindowHandle window, float design_width,
                                                                         float design_height,
                                                                         bool use_waitable_swapchain,
                                                                         std::uint32_t maximum_frame_latency);

  /// Waits (≤ 1000 ms, without the multithread lock) until at most `MaximumFrameLatency` frames are queued.
  /// Returns kWaitObject0, kWaitTimeout or kWaitFailed; never an error.
  Result<std::uint32_t> wait_for_frame_latency() const;
  /// The same with the system read-locked only to take the swap chain: the wait may last a frame or more,
  /// which no guard may outlast.
  static Result<std::uint32_t> wait_for_frame_latency(const RwLockEx<GraphicsSystem>& system);

  /// Prepares the frame: unbinds the pipeline, binds the back buffer with its viewports and scissors, and
  /// points the canvas at the back buffer with the identity transform, source-over, aliased.
  void reset_draw_context() const;

  /// Shows the back buffer (stretched over the client area) and advances the back-buffer index; where the
  /// display does not synchronise, the frame limiter sleeps first to hold the frame rate.
  void present() const;
  /// The same for the shared system: the frame limiter's sleep is taken with its lock released.
  static void present(const RwLockEx<GraphicsSystem>& system);
  /// Ends a frame that shows nothing new without presenting: waits until the next frame is due, a refresh
  /// period after the last present or rest, as a present held to the display's rate would, so that a frame
  /// loop that skips drawing keeps its pace. The system is read-locked only to take the swap chain.
  static void rest(const RwLockEx<GraphicsSystem>& system);

  /// How long the last present slept to hold the frame rate (zero with vertical sync, or when behind).
  Duration last_pacing_wait() const;

  /// Running totals of draw calls, texture uploads and presents (for frame diagnostics).
  DeviceCounters device_counters() const;

  /// Time from a present to its display, in display refreshes; an error when the statistics cannot be read.
  Result<Duration> measure_present_latency() const;

  /// Releases the device objects. A second call, or any operation after it, stops the program.
  void dispose();

  /// Members, readable under the graphics system's read lock (the device's, the back buffer and the
  /// multithread lock are `TextureDevice`'s).
  core::WindowHandle window() const;
  const std::shared_ptr<RwLockEx<SizeF>>& design_size() const noexcept { return design_size_; }
  SizeF design_size_value() const;
  const std::shared_ptr<Canvas>& canvas() const;
  const std::shared_ptr<Factory2D>& factory2d() const;
  const std::shared_ptr<BlendState>& alpha_blend_state() const;
  const std::shared_ptr<BlendState>& additive_blend_state() const;
  const SwapChain& swap_chain() const;
  /// The display's refresh rate in hertz (60 when the display does not say).
  float refresh_rate() const noexcept { return refresh_rate_; }
  /// One refresh period in seconds.
  float frame_interval() const noexcept { return refresh_rate_ > 0.0f ? 1.0f / refresh_rate_ : 1.0f / 60.0f; }
  DisplaySettings display_settings() const;

 private:
  GraphicsSystem() = default;
  /// The frame-latency wait itself, for both forms (checked: no guard may be held across it).
  static Result<std::uint32_t> wait_on(SwapChain& swap_chain);
  /// The two halves of a present: the frame limiter's deadline, and the present itself after the sleep.
  std::optional<std::chrono::steady_clock::time_point> next_present_deadline() const;
  void present_now(std::chrono::steady_clock::duration slept) const;

  std::shared_ptr<RwLockEx<core::WindowHandle>> hwnd_;
  std::shared_ptr<RwLockEx<SizeF>> design_size_;
  std::shared_ptr<RwLockEx<DisplaySettings>> display_settings_;
  std::shared_ptr<RwLockEx<PresentLatencyMap>> present_refresh_counts_;
  std::shared_ptr<SwapChain> swap_chain_;
  std::shared_ptr<Factory2D> factory2d_;
  std::shared_ptr<Canvas> canvas_;
  std::shared_ptr<BlendState> alpha_blend_state_;
  std::shared_ptr<BlendState> additive_blend_state_;
  float refresh_rate_ = 60.0f;
};

}  // namespace vxk::graphics
