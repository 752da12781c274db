#pragma once
// EffekseerSystem: the process's one particle-effect system. It brings the effect glue up on the graphics
// system's device, owns the manager core every instance plays in, advances it in real time at 60 frames per
// second (its own timer, not the play clock) and tears it down. Effects are loaded through it and drawn by
// their owners. The owner serialises every call (the application context's RwLockEx).
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include <effect_glue/src/particles/graphics.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/effekseer/core/effekseer_backend_core.hpp>
#include <vxk/src/effekseer/effekseer_effect.hpp>
#include <vxk/src/math/matrix.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <vxk/src/timer/system_timer.hpp>

namespace vxk::graphics {
class Device;
class GraphicsSystem;
class RenderTargetTexture2D;
}  // namespace vxk::graphics

namespace vxk::effekseer {

/// A camera: eye, target, up, vertical field of view (radians), aspect, near and far planes.
struct Camera {
  math::Vector3 eye;
  math::Vector3 target;
  math::Vector3 up{0.0f, 1.0f, 0.0f};
  float fov_y = 0.0f;
  float aspect = 1.0f;
  float near = 1.0f;
  float far = 500.0f;
};

class EffekseerSystem {
 public:
  /// The reading before the first update.
  static constexpr Duration kNoReading{~std::uint64_t{0}, 999'999'999};
  /// At most this many instances, and quads per draw.
  static constexpr std::int32_t kMaxCount = 8000;
  /// Depth test of effects: less or equal (the classic comparison numbering).
  static constexpr std::int32_t kDepthLessEqual = 4;

  /// The system on the graphics system's device: the camera's aspect from the back buffer's viewport
  /// `viewport_index` (an index beyond its list stops the program). A library that cannot be brought up leaves
  /// a system without effects (the glue has printed why).
  static EffekseerSystem new_(const std::shared_ptr<graphics::Device>& device,
                              const graphics::RenderTargetTexture2D& back_buffer, std::uint32_t viewport_index,
                              timer::TimeSource clock = &timer::PerformanceCounter::now);
  /// The same on any graphics backend of the particle runtime (tests run one without a GPU).
  static EffekseerSystem new_(std::shared_ptr<effect_glue::particles::GraphicsBackend> backend,
                              const graphics::RenderTargetTexture2D& back_buffer, std::uint32_t viewport_index,
                              timer::TimeSource clock = &timer::PerformanceCounter::now);
  EffekseerSystem(EffekseerSystem&& other) noexcept;
  EffekseerSystem& operator=(EffekseerSystem&&) = delete;

  /// Advances the manager by the real time since the previous update, at 60 frames per second (the first
  /// update advances by nothing). Stops the program once disposed.
  void update();
  /// Stops every instance and deletes the manager and the backend core; a second call stops the program.
  void dispose();
  bool is_disposed() const noexcept { return disposed.load(); }

  /// An effect from the bytes of an effect package (the caller holds the graphics system's read lock): the
  /// package's error, or E_FAIL when the effect cannot be built (logged).
  Result<EffekseerEffect> load_effect(const graphics::GraphicsSystem& graphics, std::span<const std::uint8_t> package,
                                      float magnification) const;

  /// The previous update's timer reading.
  Duration last_elapsed = kNoReading;
  core::EffekseerBackendCore backend_core;
  std::shared_ptr<ManagerCoreCell> manager_core;
  timer::SystemTimer timer;
  /// Read by nothing here: effects carry their own cameras.
  Camera camera;
  std::atomic<bool> disposed{false};

 private:
  EffekseerSystem(std::shared_ptr<effect_glue::particles::GraphicsBackend> backend, timer::TimeSource clock);

  /// The graphics backend the glue was brought up on, kept alive as long as the system.
  std::shared_ptr<effect_glue::particles::GraphicsBackend> backend_;
};

}  // namespace vxk::effekseer
