#pragma once
// The manager core: the handle on the effect glue's manager object. The effect system owns it behind a
// shared `MutexEx`; effects reach it weakly. Every operation first stops the program once it is disposed.
#include <array>
#include <cstdint>

#include <effect_glue/src/effect_glue.hpp>
#include <vxk/src/effekseer/core/core_handle.hpp>
#include <vxk/src/effekseer/core/effekseer_effect_core.hpp>
#include <vxk/src/math/matrix.hpp>

namespace vxk::effekseer::core {

class EffekseerManagerCore {
 public:
  EffekseerManagerCore() : handle_(EffekseerManagerCore_New()) {}

  /// Brings up a manager of `max_count` instances with its renderer on `device`; false when it cannot be
  /// brought up (the glue has printed why).
  bool initialize(effect_glue::particles::GraphicsBackend& device, std::int32_t max_count,
                  std::int32_t depth_comparison, bool srgb, bool msaa);
  void update(float elapsed_frames);
  /// The instance's handle, −1 when the glue has no manager.
  std::int32_t play(const EffekseerEffectCore& effect, const math::Vector3& position, std::int32_t start_frame);
  bool begin_rendering();
  /// 16 values in the glue's matrix order (`effect_glue.hpp`): row by row of the matrix for column vectors.
  void set_camera_matrix(const std::array<float, 16>& m);
  void set_projection_matrix(const std::array<float, 16>& m);
  void draw_handle(std::int32_t handle);
  bool end_rendering();
  void stop_all_effects();

  void dispose() { handle_.dispose(); }
  bool is_disposed() const noexcept { return handle_.is_disposed(); }
  /// The glue's object.
  effect_glue::EffekseerManagerCore* glue() const { return handle_.get(); }

 private:
  CoreHandle<effect_glue::EffekseerManagerCore, &EffekseerManagerCore_Delete> handle_;
};

}  // namespace vxk::effekseer::core
