#pragma once
// DrumskitAndHitbarGamersEntity: in the Gamers play mode, a row of pads standing on the bottom of the upper
// lane area (y 938), one under each lane column, and the hit bar across the lanes; a hit makes its pad dip and
// glow for 100 ms.
#include <optional>
#include <unordered_map>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

struct PadInfo {
  Counter counter = Counter::new_stopped();
  /// The column's left edge from the lane area's left edge.
  float x = 0.0f;
  /// The pad's top at rest.
  float y = 0.0f;
  RectF rect;
  RectF flash_rect;
};

class DrumskitAndHitbarGamersEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "drumskit_and_hitbar_gamers";
  static constexpr std::string_view kImage = "play/pads_gamers.png";
  static constexpr std::string_view kSprites = "play/pads_gamers.yaml";

  DrumskitAndHitbarGamersEntity();

  /// The play stage writes `ShowTargetLine` and true into them at each activation.
  vxk::RwLockEx<bool> show_hitbar{true};
  vxk::RwLockEx<bool> show_pads{true};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Makes a lane's pad dip and glow for 100 ms from now; `Unknown` does nothing.
  void hit(表示レーン種別 lane);

  std::vector<TextureDrawParam> layout(SizeF target);

 private:
  vxk::RwLockEx<std::unordered_map<表示レーン種別, PadInfo>> pad_infos_;
};

}  // namespace zorvan_stages::stage07_play
