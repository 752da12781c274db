/*
 * Passes a stage's update and draw calls on to the shared eye-catch system, upgrading the weak
 * pointer afresh on each call so that nothing here keeps the system alive between frames.
 */
#include "eye_catch/eye_catch_entity.hpp"

#include <vxk/src/core/panic.hpp>

#include "trace/trace_provider.hpp"

namespace zorvan_core::eye_catch {

using trace::Zorvan_Etw_Logger;

std::shared_ptr<vxk::RwLockEx<EyeCatchSystem>> EyeCatchEntity::system() const {
  auto strong = system_.lock();
  if (!strong) vxk::panic("バグ: アイキャッチシステムはすでにドロップしているぞ！");
  return strong;
}

vxk::Result<void> EyeCatchEntity::activate(AppContext&, RenderTargetWeak) { return {}; }

vxk::Result<void> EyeCatchEntity::deactivate(AppContext&) { return {}; }

vxk::Result<void> EyeCatchEntity::update(AppContext& context, RenderTargetWeak render_target) {
  const auto shared = system();
  // The temporary write guard is released at the end of this statement.
  shared->write()->update(context, render_target);
  return {};
}

vxk::Result<void> EyeCatchEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>&) {
  Zorvan_Etw_Logger::draw("eye_catch", "start");
  const auto shared = system();
  // A named guard, so the write lock is held until the function returns, past the "end" trace.
  auto guard = shared->write();
  guard->draw(context, render_target);
  Zorvan_Etw_Logger::draw("eye_catch", "end");
  return {};
}

// Children go first and the flag last; a child whose entity is already gone stops the program.
void EyeCatchEntity::dispose() {
  if (disposed_) vxk::panic_disposed();
  for (const auto& child : base_.children) {
    const auto strong = vxk::upgrade_weak_or_panic(child.entity);
    strong->lock()->dispose();
  }
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
