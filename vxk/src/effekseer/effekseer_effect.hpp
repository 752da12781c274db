#pragma once
// One particle effect ready to play: its effect core, a weak reference to the effect system's manager core,
// its own camera, the position new instances start at and the handle of the instance it played last.
// Instances are advanced by the effect system, never by the effect. One owner calls it, on the frame thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/effekseer/core/effekseer_effect_core.hpp>
#include <vxk/src/effekseer/core/effekseer_manager_core.hpp>
#include <vxk/src/effekseer/effekseer_pkg_loader.hpp>
#include <vxk/src/math/matrix.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {
class GraphicsSystem;
class RenderTargetTexture2D;
}  // namespace vxk::graphics

namespace vxk::effekseer {

/// The effect system's manager core, shared: strongly by the system, weakly by effects.
using ManagerCoreCell = MutexEx<core::EffekseerManagerCore>;

class EffekseerEffect {
 public:
  EffekseerEffect(core::EffekseerEffectCore core, std::weak_ptr<ManagerCoreCell> manager);
  EffekseerEffect(EffekseerEffect&& other) noexcept;
  EffekseerEffect& operator=(EffekseerEffect&&) = delete;

  /// The effect core of a package: the first Effect file loaded with `magnification`, then its textures (colour,
  /// normal, distortion), models, materials and curves by the paths the effect names, each found under that
  /// key. The first failure is logged with its path, the core is disposed and the result is E_FAIL.
  static Result<core::EffekseerEffectCore> build(const EffekseerPackage& package, float magnification);

  /// The start frame of a start time: rounded to the nearest frame at 60 per second, halves up, in single
  /// precision, saturating at the 32-bit range (NaN: 0).
  static std::int32_t start_frame(Duration start);
  /// The view (right-handed look-at) and projection (right-handed, depth 0 at the near plane and 1 at the
  /// far one) matrices, 16 values row by row of a matrix for column vectors.
  static std::array<float, 16> view_matrix(const math::Vector3& eye, const math::Vector3& target,
                                           const math::Vector3& up);
  static std::array<float, 16> projection_matrix(float fov_y, float aspect, float near, float far);

  /// Starts an instance at `position` from `start`; a gone manager core is logged and plays nothing.
  void play(Duration start);
  /// Draws the instance of the last play into `target` with the effect's camera (takes the graphics system's
  /// read lock itself). A gone manager core is logged and draws nothing.
  void draw(const RwLockEx<graphics::GraphicsSystem>& graphics, const graphics::RenderTargetTexture2D& target);
  bool is_disposed() const noexcept { return disposed_.load(); }
  /// Disposes the core; a second call stops the program. A playing instance goes on.
  void dispose();

  std::int32_t handle() const noexcept { return handle_.load(); }

  // The camera and the position, open to the owner.
  math::Vector3 eye{0.0f, 0.0f, 20.0f};
  math::Vector3 target{0.0f, 0.0f, 0.0f};
  math::Vector3 up{0.0f, 1.0f, 0.0f};
  float fov_y = 0.7853982f;
  float aspect = 16.0f / 9.0f;
  float near = 1.0f;
  float far = 500.0f;
  math::Vector3 position{0.0f, 0.0f, 0.0f};

 private:
  core::EffekseerEffectCore core_;
  std::weak_ptr<ManagerCoreCell> manager_;
  std::atomic<std::int32_t> handle_{0};
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk::effekseer
