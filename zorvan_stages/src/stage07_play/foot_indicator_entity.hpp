#pragma once
// FootIndicatorEntity: two NEXT markers near the bottom of the screen: the right foot's over the bass pedal,
// the left foot's over the hi-hat pedal, or beside the right one when the left foot's next chip is a left bass.
#include <cstdint>
#include <optional>
#include <vector>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

class FootIndicatorEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "foot_indicator";
  static constexpr std::string_view kImage = "play/foot.png";
  static constexpr std::string_view kSprites = "play/foot.yaml";

  FootIndicatorEntity();

  /// 2: the left marker stands over the left bass pedal; anything else: over the hi-hat pedal. The play stage
  /// writes 1 or 2 every frame from the left foot's next chip.
  std::uint8_t left_foot_pedal = 0;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  std::vector<TextureDrawParam> layout(SizeF target) const;

 private:
};

}  // namespace zorvan_stages::stage07_play
