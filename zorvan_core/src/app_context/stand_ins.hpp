#pragma once
// STAND-INS. The application context owns members of subsystems that are not part of the program yet
// (effects). Each type below has the name and the operations the context and the
// frame loop call on the real one, and nothing more; it is replaced by the real type when that lands.
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include <vxk/audio/audio_format.hpp>
#include <vxk/audio/audio_system.hpp>
#include <vxk/core/error.hpp>
#include <vxk/core/log.hpp>
#include <vxk/core/window.hpp>
#include <vxk/graphics/graphics_system.hpp>
#include <vxk/sync/rw_lock_ex.hpp>
#include <zorvan_core/animation/animation_system.hpp>
#include <zorvan_core/entity_system/entity.hpp>

namespace zorvan_core::stand_in {

/// The effect system's camera: eye, target, up, vertical field of view (radians), aspect, near, far.
struct EffectCamera {
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float target[3] = {0.0f, 0.0f, 0.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
  float fov_y = std::numbers::pi_v<float> / 3.0f;
  float aspect = 1.0f;
  float near_plane = 1.0f;
  float far_plane = 1000.0f;
};

/// Effects (stand-in): the particle-effect library is not available; no effect ever plays.
struct EffekseerSystem {
  EffectCamera camera;
  static EffekseerSystem new_(const std::shared_ptr<vxk::graphics::RenderTargetTexture2D>&, std::size_t) { return {}; }
  void update() {}
  void dispose() {}
};

}  // namespace zorvan_core::stand_in
