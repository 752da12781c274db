#pragma once
// GoVantoraEyeCatch: transition kind 7 (song selection to loading). Until its own animation lands it covers
// nothing: a start sets the phase and hide status, and the next update ends the phase at once, so that a
// stage change never waits on it.
#include <zorvan_core/eye_catch/eye_catch.hpp>

namespace zorvan_core::eye_catch {

class GoVantoraEyeCatch final : public EyeCatchBase {
 public:
  GoVantoraEyeCatch() = default;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;
};

}  // namespace zorvan_core::eye_catch
