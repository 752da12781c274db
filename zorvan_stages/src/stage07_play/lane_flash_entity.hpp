#pragma once
// LaneFlashEntity: in the Drummers play mode, the whole height of a lane lights up for 0.15 s on each hit: a
// narrow light on the lane line that widens while it fades; how strongly it lights follows the hit's volume.
#include <optional>
#include <unordered_map>
#include <vector>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

struct LaneFlashState {
  Counter counter = Counter::new_stopped();
  /// 0 to 1.
  float intensity = 1.0f;
};

class LaneFlashEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "lane_flash";
  static constexpr std::string_view kImage = "play/lane_flash.png";
  static constexpr std::string_view kSprites = "play/lane_flash.yaml";

  LaneFlashEntity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// A stopped flash for each of the nine lanes. Needs an active entity.
  void reset();
  /// Lights a lane with the hit's volume (clamped to 0 … 1); `Unknown` does nothing.
  void start(表示レーン種別 lane, float volume);

  /// The entries of one frame (needs the sprite list; none without it).
  std::vector<TextureDrawParam> layout(SizeF target);

 private:
  std::unordered_map<表示レーン種別, LaneFlashState> lane_states_;
};

struct GamersLaneFlashState {
  Counter counter = Counter::new_stopped();
  /// The column's left edge from the lane area's left edge.
  float x = 0.0f;
  /// The line the light starts from (the bottom of the upper lane area).
  float y = 0.0f;
  RectF rect;
};

/// LaneFlashGamersEntity: in the Gamers play mode, a light as wide as the lane's column rises from the pads
/// (y 938) beyond the top of the screen in 0.25 s, fading on the way.
class LaneFlashGamersEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "lane_flash_gamers";
  static constexpr std::string_view kImage = "play/lane_flash_gamers.png";
  static constexpr std::string_view kSprites = "play/lane_flash_gamers.yaml";

  LaneFlashGamersEntity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// A stopped light for each lane at its column of the configured layout. Needs an active entity.
  vxk::Result<void> reset(AppContext& context);
  /// Starts a lane's light; the volume is not used; `Unknown` does nothing.
  void start(表示レーン種別 lane, float volume);

  std::vector<TextureDrawParam> layout(SizeF target);

 private:
  std::unordered_map<表示レーン種別, GamersLaneFlashState> lane_states_;
};

}  // namespace zorvan_stages::stage07_play
