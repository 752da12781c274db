/*
 * Loads an effect with its resources from a package, then plays and draws it through a manager
 * core shared with other effects. Building is separate from construction: it yields a loaded core,
 * which the constructor takes over. Playing stores the handle of the new instance, and drawing
 * uses that handle with the camera fields as they stand at that moment. Both lock the weak manager
 * reference for the length of the call, and both panic once the effect is disposed.
 */
#include "effekseer/effekseer_effect.hpp"

#include <cmath>

#include "core/log.hpp"
#include "effekseer/gl_particle_renderer.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::effekseer {
namespace {

constexpr std::string_view kTarget = "vxk::effekseer::effekseer_effect";

/// What the build logs when a resource of one kind is missing from the package, or does not load.
struct ResourceMessages {
  // Both texts end with an opening bracket; the path and the closing one are added when logging.
  std::string_view missing;
  std::string_view failed;
};

}  // namespace

EffekseerEffect::EffekseerEffect(core::EffekseerEffectCore core, std::weak_ptr<ManagerCoreCell> manager)
    : core_(std::move(core)), manager_(std::move(manager)) {}

// Written out because atomics cannot be moved; their values are loaded and copied instead.
EffekseerEffect::EffekseerEffect(EffekseerEffect&& other) noexcept
    : eye(other.eye),
      target(other.target),
      up(other.up),
      fov_y(other.fov_y),
      aspect(other.aspect),
      near(other.near),
      far(other.far),
      position(other.position),
      core_(std::move(other.core_)),
      manager_(std::move(other.manager_)),
      handle_(other.handle_.load()),
      disposed_(other.disposed_.load()) {}

Result<core::EffekseerEffectCore> EffekseerEffect::build(const EffekseerPackage& package, float magnification) {
  core::EffekseerEffectCore core;
  const auto failed = [&core](std::string_view message, const std::string& path) {
    if (path.empty()) {
      log::error(kTarget, "{}", message);
    } else {
      log::error(kTarget, "{}{}]", message, path);
    }
    // Resources loaded before the failure are given up with the core, so no half-built effect gets
    // out.
    core.dispose();
    return fail(hresult::E_FAIL, "");
  };
  if (package.effect_files.empty()) return failed("パッケージに Effect ファイルが含まれていません。", "");
  const auto effect_file = package.files.find(package.effect_files.front());
  if (effect_file == package.files.end() || !core.load(effect_file->second.data, magnification)) {
    return failed("エフェクトファイルの読み込みに失敗しました。", "");
  }
  // Each resource by the path the effect gives, which in a package is the key of its file.
  const auto load_each = [&](std::int32_t count, const ResourceMessages& messages, auto path_of,
                             auto load) -> Result<void> {
    // Counts and paths are asked of the core, so the effect file must already be loaded. The first
    // failure ends the loop.
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string path = path_of(i);
      const auto file = package.files.find(path);
      if (file == package.files.end()) return failed(messages.missing, path);
      if (!load(file->second.data, i)) return failed(messages.failed, path);
    }
    return {};
  };
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    auto loaded = load_each(
        core.texture_count(kind),
        {"テクスチャファイルがパッケージに存在していません。[", "テクスチャの生成に失敗しました。["},
        [&](std::int32_t i) { return core.texture_path(i, kind); },
        [&](std::span<const std::uint8_t> bytes, std::int32_t i) { return core.load_texture(bytes, i, kind); });
    // Already logged and disposed by failed(); only the error is passed on.
    if (!loaded) return fail(loaded.error());
  }
  // Models, materials and curves differ only in the core's methods, passed as member pointers.
  // Textures call load_each directly because theirs also take a kind.
  const auto path_then_load = [&](auto count, auto path, auto load, const ResourceMessages& messages) {
    return load_each((core.*count)(), messages, [&](std::int32_t i) { return (core.*path)(i); },
                     [&](std::span<const std::uint8_t> bytes, std::int32_t i) { return (core.*load)(bytes, i); });
  };
  using Core = core::EffekseerEffectCore;
  if (auto r = path_then_load(&Core::model_count, &Core::model_path, &Core::load_model,
                              {"モデルファイルがパッケージに存在していません。[", "モデルの生成に失敗しました。["});
      !r) {
    return fail(r.error());
  }
  if (auto r = path_then_load(&Core::material_count, &Core::material_path, &Core::load_material,
                              {"マテリアルファイルが存在しません。[", "マテリアルの生成に失敗しました。["});
      !r) {
    return fail(r.error());
  }
  if (auto r = path_then_load(&Core::curve_count, &Core::curve_path, &Core::load_curve,
                              {"カーブファイルが存在しません。[", "カーブの生成に失敗しました。["});
      !r) {
    return fail(r.error());
  }
  return core;
}

std::int32_t EffekseerEffect::start_frame(Duration start) {
  const float t = static_cast<float>(start.secs) + static_cast<float>(start.nanos) / 1'000'000'000.0f;
  // Adding 0.5 before the cast rounds to the nearest frame: 0.5 s gives 30.5, so frame 30.
  return sat_cast<std::int32_t>(t * 60.0f + 0.5f);
}

std::array<float, 16> EffekseerEffect::view_matrix(const math::Vector3& eye, const math::Vector3& target,
                                                   const math::Vector3& up) {
  // The target must differ from the eye, and up must not be parallel to the line of sight, or
  // there is no direction to normalize.
  const math::Vector3 f = math::normalize(target - eye);
  const math::Vector3 s = math::normalize(math::cross(f, up));
  // Already of unit length, since s and f are perpendicular unit vectors.
  const math::Vector3 u = math::cross(s, f);
  // The negated f makes points ahead of the camera negative in z: from eye (0, 0, 20) looking at
  // the origin, the origin lands at z = -20.
  return {s.x,  s.y,  s.z,  -math::dot(s, eye), u.x,  u.y,  u.z,  -math::dot(u, eye),
          -f.x, -f.y, -f.z, math::dot(f, eye),  0.0f, 0.0f, 0.0f, 1.0f};
}

std::array<float, 16> EffekseerEffect::projection_matrix(float fov_y, float aspect, float near, float far) {
  const float h = std::cos(fov_y / 2.0f) / std::sin(fov_y / 2.0f);
  // The last row makes w = -z. At z = -near the depth terms cancel to 0; at z = -far they give
  // far, which divided by w is 1. Equal near and far, or a zero aspect, would divide by zero.
  return {h / aspect, 0.0f, 0.0f,  0.0f, 0.0f, h, 0.0f, 0.0f, 0.0f, 0.0f, far / (near - far), near * far / (near - far),
          0.0f,       0.0f, -1.0f, 0.0f};
}

void EffekseerEffect::play(Duration start) {
  if (disposed_.load()) panic_disposed();
  const auto cell = manager_.lock();
  if (!cell) {
    log::error(kTarget, "EffekseerManagerCore がドロップしています");
    return;
  }
  // The shared pointer in cell outlives this guard, so the mutex is released before the manager
  // core can go away.
  auto manager = cell->lock();
  // Replaces the previous handle without stopping that instance; draw() then shows only the new
  // one.
  handle_.store(manager->play(core_, position, start_frame(start)), std::memory_order_seq_cst);
}

void EffekseerEffect::draw(const RwLockEx<graphics::GraphicsSystem>& graphics,
                           const graphics::RenderTargetTexture2D& render_target) {
  if (disposed_.load()) panic_disposed();
  const auto cell = manager_.lock();
  if (!cell) {
    log::error(kTarget, "EffekseerManagerCore がドロップしています。");
    return;
  }
  // Locks are taken in the order manager, graphics system, multithread lock; code that holds
  // several of them must keep this order to avoid a deadlock.
  auto manager = cell->lock();
  const auto gs = graphics.read();
  gs->check_disposed();
  gs->with_multithread_lock([&](graphics::ImmediateContext& context) {
    const bool drawn = with_effect_target(context, render_target, [&] {
      manager->begin_rendering();
      // Set on every draw because the manager is shared and may still hold another effect's
      // camera.
      manager->set_camera_matrix(view_matrix(eye, target, up));
      manager->set_projection_matrix(projection_matrix(fov_y, aspect, near, far));
      manager->draw_handle(handle_.load());
      manager->end_rendering();
    });
    if (!drawn) log::error(kTarget, "SDL_GL_GetCurrentContext: GL コンテキストのないスレッドからは描画できません。");
  });
}

void EffekseerEffect::dispose() {
  if (disposed_.load()) panic_disposed();
  // The manager is not called here. The flag set next makes later play() and draw() calls panic at
  // their start.
  core_.dispose();
  disposed_.store(true, std::memory_order_seq_cst);
}

}  // namespace vxk::effekseer
