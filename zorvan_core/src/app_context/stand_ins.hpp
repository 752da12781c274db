#pragma once
// STAND-INS. The application context owns members of subsystems that are not part of the program yet
// (effects, song list, background updater). Each type below has the name and the operations the context and the
// frame loop call on the real one, and nothing more; it is replaced by the real type when that lands.
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <span>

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

/// One loaded effect (stand-in): it keeps its camera, its position and when its last `play` started, and
/// draws nothing, since the particle-effect library is not available.
struct EffekseerEffect {
  EffectCamera camera;
  float position[3] = {0.0f, 0.0f, 0.0f};
  /// Start time (seconds) of the instance the last `play` started.
  std::optional<double> played_from;
  bool disposed = false;

  void play(double start_seconds) {
    if (disposed) vxk::panic_disposed();
    played_from = start_seconds;
  }
  vxk::Result<void> draw(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>&,
                         const vxk::graphics::RenderTargetTexture2D&) const {
    return {};
  }
  bool is_disposed() const noexcept { return disposed; }
  void dispose() {
    if (disposed) vxk::panic_disposed();
    disposed = true;
  }
};

/// Effects (stand-in): the particle-effect library is not available; no effect ever plays.
struct EffekseerSystem {
  EffectCamera camera;
  /// An effect of a package with the default camera; an empty package cannot be read.
  vxk::Result<EffekseerEffect> load_effect(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>&,
                                           std::span<const std::uint8_t> package, float) const {
    if (package.empty()) return vxk::fail(vxk::hresult::E_FAIL, "エフェクトパッケージがありません。");
    EffekseerEffect effect;
    effect.camera.eye[2] = 20.0f;
    effect.camera.fov_y = std::numbers::pi_v<float> / 4.0f;
    effect.camera.aspect = 16.0f / 9.0f;
    effect.camera.far_plane = 500.0f;
    return effect;
  }
  static EffekseerSystem new_(const std::shared_ptr<vxk::graphics::RenderTargetTexture2D>&, std::size_t) { return {}; }
  void update() {}
  void dispose() {}
};

/// Song list (stand-in): empty.
struct SongsInfo {
  void dispose() {}
};

/// Background updater of the song list (stand-in): its thread is never created.
struct BackgroundUpdate {
  template <class Config>
  static BackgroundUpdate new_(std::weak_ptr<vxk::RwLockEx<Config>>,
                               std::weak_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>) {
    return {};
  }
  void stop() { vxk::log::warn("zorvan_core::app_context", "現行化用スレッド[background_update]は生成されていません。"); }
  void dispose() {}
};

}  // namespace zorvan_core::stand_in
