#pragma once
// StageFrameBottomEntity: one of the play screen's two full-screen frame pictures, drawn at its own size centred
// on the render target.
#include <optional>
#include <string_view>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class StageFrameBottomEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/stage_frame_bottom.png";

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> frame_image_;
};

}  // namespace zorvan_stages::stage07_play
