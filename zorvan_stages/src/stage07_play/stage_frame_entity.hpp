#pragma once
// StageFrameEntity: one of the play screen's two full-screen frame pictures, drawn at its own size centred on
// the render target between the two "stage_frame" draw markers. The top and the bottom frame are this entity
// with their own picture.
#include <optional>
#include <string_view>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class StageFrameEntity : public PlayScreenEntity {
 public:
  /// `image`: the built-in picture's name.
  explicit StageFrameEntity(std::string_view image) : image_(image) {}

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::string_view image_;
  std::optional<Texture2D> frame_image_;
};

}  // namespace zorvan_stages::stage07_play
