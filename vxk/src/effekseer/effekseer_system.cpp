/*
 * Builds, advances and tears down the particle system, and loads effects that play in its manager.
 * Both factories end in the backend overload, which brings up the backend core, then the manager,
 * and moves the manager into a shared cell. Updates and loaded effects reach it through that cell.
 * Each update turns the timer's progress into frames at 60 per second. Disposal is final: later
 * updates, loads that get as far as an effect, and a second disposal stop the program.
 */
#include "effekseer/effekseer_system.hpp"

#include "core/log.hpp"
#include "core/panic.hpp"
#include "effekseer/gl_particle_renderer.hpp"
#include "graphics/device.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::effekseer {
namespace {

constexpr std::string_view kTarget = "vxk::effekseer::effekseer_system";

Duration reading_of(timer::SystemTimer& timer) { return Duration::from_secs_f64(timer.elapsed()); }

// Expects later >= earlier, since the seconds are unsigned. When the nanoseconds would go
// negative, one second is borrowed: 5 s 200,000,000 ns minus 3 s 900,000,000 ns gives 1 s
// 300,000,000 ns.
Duration minus(const Duration& later, const Duration& earlier) {
  if (later.nanos >= earlier.nanos) return {later.secs - earlier.secs, later.nanos - earlier.nanos};
  return {later.secs - earlier.secs - 1, later.nanos + 1'000'000'000 - earlier.nanos};
}

}  // namespace

EffekseerSystem::EffekseerSystem(std::shared_ptr<effect_glue::particles::GraphicsBackend> backend,
                                 timer::TimeSource clock)
    : timer(std::move(clock)), backend_(std::move(backend)) {}

// Written out because std::atomic cannot be moved: the flag is loaded and stored anew. The source
// loses its manager core, so it must not be updated or disposed afterwards.
EffekseerSystem::EffekseerSystem(EffekseerSystem&& other) noexcept
    : last_elapsed(other.last_elapsed),
      backend_core(std::move(other.backend_core)),
      manager_core(std::move(other.manager_core)),
      timer(other.timer),
      camera(other.camera),
      disposed(other.disposed.load()),
      backend_(std::move(other.backend_)) {}

EffekseerSystem EffekseerSystem::new_(const std::shared_ptr<graphics::Device>& device,
                                      const graphics::RenderTargetTexture2D& back_buffer, std::uint32_t viewport_index,
                                      timer::TimeSource clock) {
  // The GL context stands for the device's immediate context: without it nothing can be drawn.
  if (!device || !device->gl() || !device->gl()->alive()) panic("バグ: GL コンテキストがありません。");
  return new_(make_gl_backend(device->gl()), back_buffer, viewport_index, std::move(clock));
}

EffekseerSystem EffekseerSystem::new_(std::shared_ptr<effect_glue::particles::GraphicsBackend> backend,
                                      const graphics::RenderTargetTexture2D& back_buffer, std::uint32_t viewport_index,
                                      timer::TimeSource clock) {
  log::Span span("EffekseerSystem の生成", log::Level::info, kTarget);
  if (!backend) panic("バグ: グラフィックスバックエンドがありません。");
  EffekseerSystem system(backend, clock);
  // Results not examined: a library that cannot be brought up has said why and leaves a system without effects.
  system.backend_core.initialize_opengl(*backend);
  core::EffekseerManagerCore manager;
  manager.initialize(*backend, kMaxCount, kDepthLessEqual, false, false);
  if (viewport_index >= back_buffer.viewports.size()) panic("バグ: バックバッファにそのビューポートはありません。");
  const graphics::Viewport& viewport = back_buffer.viewports[viewport_index];
  // The field of view is a third of pi, 60 degrees; a 1920 by 1080 viewport gives an aspect of
  // about 1.78.
  system.camera = Camera{{0.0f, 0.0f, 10.0f},
                         {0.0f, 0.0f, 0.0f},
                         {0.0f, 1.0f, 0.0f},
                         1.0471976f,
                         viewport.width / viewport.height,
                         1.0f,
                         500.0f};
  system.manager_core = std::make_shared<ManagerCoreCell>(std::move(manager));
  system.timer = timer::SystemTimer(std::move(clock));
  return system;
}

void EffekseerSystem::update() {
  if (disposed.load()) panic_disposed();
  auto manager = manager_core->lock();
  // The marker is larger than a real reading, so it must be replaced before the comparison below,
  // which would otherwise take it for a timer running backwards.
  if (last_elapsed == kNoReading) last_elapsed = reading_of(timer);
  const Duration now = reading_of(timer);
  if (now < last_elapsed) panic("バグ: タイマーの値が巻き戻りました。");
  const Duration delta = minus(now, last_elapsed);
  last_elapsed = now;
  if (manager->is_disposed()) panic_disposed();
  // Half a second gives 30 frames. Nothing caps the step: after a pause of 10 s the manager gets
  // 600 frames in one call.
  const float frames = (static_cast<float>(delta.nanos) / 1'000'000'000.0f + static_cast<float>(delta.secs)) * 60.0f;
  manager->update(frames);
}

// Goes from the inside out under the manager's lock: instances, manager, backend core, backend.
// The flag is set last, once everything is down.
void EffekseerSystem::dispose() {
  if (disposed.load()) panic_disposed();
  auto manager = manager_core->lock();
  if (manager->is_disposed()) panic_disposed();
  manager->stop_all_effects();
  manager->dispose();
  backend_core.dispose();
  core::EffekseerBackendCore::terminate();
  // No setting can be made on this system's device any more: effects still alive keep the one they have.
  backend_.reset();
  disposed.store(true, std::memory_order_seq_cst);
}

Result<EffekseerEffect> EffekseerSystem::load_effect(const graphics::GraphicsSystem& graphics,
                                                     std::span<const std::uint8_t> package_bytes,
                                                     float magnification) const {
  // The archive is unpacked before the graphics lock is taken, so the lock covers the build alone.
  // The package dies with this lambda, leaving just the built core.
  auto core = [&]() -> Result<core::EffekseerEffectCore> {
    auto package = load_package(package_bytes);
    if (!package) return fail(package.error());
    graphics.check_disposed();
    return graphics.with_multithread_lock(
        [&](graphics::ImmediateContext&) { return EffekseerEffect::build(*package, magnification); });
  }();
  if (!core) return fail(core.error());
  if (disposed.load()) panic_disposed();
  return EffekseerEffect(std::move(*core), manager_core);
}

}  // namespace vxk::effekseer
