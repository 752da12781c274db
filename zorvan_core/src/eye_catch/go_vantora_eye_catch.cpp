/*
 * Carries the phase and hide status of a transition with no picture of its own. A start moves the
 * phase to Closing or Opening, the next update passes it to finished, and draw adds nothing to the
 * target in between. No timer or storyboard is consulted, so the phase lasts until that update.
 */
#include "eye_catch/go_vantora_eye_catch.hpp"

namespace zorvan_core::eye_catch {

vxk::Result<void> GoVantoraEyeCatch::activate(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  return {};
}

vxk::Result<void> GoVantoraEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  return {};
}

vxk::Result<void> GoVantoraEyeCatch::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = finished(phase_);
  return {};
}

vxk::Result<void> GoVantoraEyeCatch::draw(AppContext&, RenderTargetWeak, const std::optional<Camera>&) {
  check_disposed();
  return {};
}

void GoVantoraEyeCatch::dispose() {
  check_disposed();
  dispose_children();
  disposed_ = true;
}

vxk::Result<void> GoVantoraEyeCatch::start_close(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Closing;
  hide_status_ = kStatusScheduled;
  return {};
}

vxk::Result<void> GoVantoraEyeCatch::start_open(AppContext&, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Opening;
  hide_status_ = kStatusReady;
  return {};
}

}  // namespace zorvan_core::eye_catch
