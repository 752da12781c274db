#pragma once
// LaneFrameEntity: the Drummers lanes' backdrop: the lane area darkened, and a thin line in the lane's colour
// down the centre of each lane; the lane area painted opaque black instead when lanes are switched off.
#include <optional>
#include <vector>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>

namespace zorvan_stages::stage07_play {

class LaneFrameEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "lane_frame";
  static constexpr std::string_view kImage = "play/lane_frame.png";
  static constexpr std::string_view kSprites = "play/lane_frame.yaml";

  LaneFrameEntity();

  /// The dark panel's opacity; the play stage writes `LaneOpacity` ÷ 100 at each activation.
  float lane_opacity = 1.0f;
  /// The play stage writes `ShowLane` at each activation.
  bool show_lanes = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The lane entries of one frame (lanes shown; needs the sprite list).
  std::vector<TextureDrawParam> layout(SizeF target) const;

 private:
  zorvan_stages_common::ColorPanelEntity color_panel_;
  std::optional<Texture2D> image_;
  std::optional<RectangleMap> sprites_;
};

/// LaneFrameGamersEntity: the Gamers lanes' backdrop: the lane area darkened, then the current layout's lane
/// pattern and lane frame pictures over it; opaque black instead when lanes are switched off.
class LaneFrameGamersEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "lane_frame_gamers";

  LaneFrameGamersEntity();

  float lane_opacity = 1.0f;
  bool show_lanes = true;
  /// The play stage writes `ShowLanePattern` at each activation.
  bool show_lane_pattern = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The built-in frame and pattern pictures of a layout ("play/lane_gamers_frame_a.png", ...).
  static std::string_view frame_picture(Gamersレーンレイアウト種別 layout);
  static std::string_view pattern_picture(Gamersレーンレイアウト種別 layout);

 private:
  zorvan_stages_common::ColorPanelEntity color_panel_;
  std::optional<Texture2D> frame_image_;
  std::optional<Texture2D> pattern_image_;
};

}  // namespace zorvan_stages::stage07_play
