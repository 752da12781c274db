#pragma once
// vxk-private: the swap chain's GL side (the back buffer's present, the frame limiter, the fence ring).
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/graphics/gl_device.hpp>
#include <vxk/src/graphics/gpu_texture.hpp>

namespace vxk::graphics {

/// The swap chain's GL side: the design-size back buffer, present (stretched over the drawable, vertical
/// sync or a frame limiter), the fence ring of the frame-latency wait and the frame statistics.
class GpuSwapChain {
 public:
  GpuSwapChain(std::shared_ptr<GlDevice> gl, std::shared_ptr<GpuTexture> back_buffer, std::uint32_t max_latency,
               float refresh_rate);
  ~GpuSwapChain();

  const std::shared_ptr<GpuTexture>& back_buffer() const noexcept { return back_buffer_; }
  /// kWaitObject0, kWaitTimeout or kWaitFailed (GL thread).
  std::uint32_t wait_for_frame_latency(std::chrono::milliseconds timeout);
  /// Where the frame limiter holds the next present (none with vertical sync, or when behind), and the
  /// limiter's schedule moved on: the caller sleeps until then with no lock held, then notes how long.
  std::optional<std::chrono::steady_clock::time_point> next_present_deadline();
  void note_pacing_wait(std::chrono::steady_clock::duration slept) noexcept { last_pacing_wait_ = slept; }
  /// Blits the back buffer to the window and swaps (GL thread); it never sleeps.
  void present(GLuint back_buffer_fbo);
  /// When the frame after the last present or rest is due, a refresh period after it (now when that has
  /// passed, and more than a period behind starts afresh from now); the rest that waits for it counts as that
  /// frame.
  std::chrono::steady_clock::time_point take_rest_deadline();
  std::uint32_t last_present_count() const noexcept { return present_count_; }
  /// How long the last present slept to hold the frame rate (zero with vertical sync, or when behind).
  std::chrono::steady_clock::duration last_pacing_wait() const noexcept { return last_pacing_wait_; }
  /// The last present whose frame the GPU has finished, and the refresh count when that was seen.
  Result<FrameStatistics> frame_statistics();

 private:
  struct Frame {
    std::uint32_t count;
    GLsync fence;
  };
  void retire_finished();
  std::uint32_t refresh_count_now() const;

  std::shared_ptr<GlDevice> gl_;
  std::shared_ptr<GpuTexture> back_buffer_;
  std::uint32_t max_latency_;
  double period_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_swap_{};
  std::chrono::steady_clock::time_point next_deadline_{};
  /// The last present's swap or the last rest's deadline: where the next rest's deadline is counted from.
  std::chrono::steady_clock::time_point last_frame_{};
  double interval_average_ = 0.0;
  std::uint32_t measured_ = 0;
  bool limiter_ = false;
  std::chrono::steady_clock::duration last_pacing_wait_{};
  std::vector<Frame> frames_;
  std::uint32_t present_count_ = 0;
  std::uint32_t displayed_count_ = 0;
  std::uint32_t displayed_refresh_ = 0;
};

}  // namespace vxk::graphics
