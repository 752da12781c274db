#pragma once
// DrumChipGamersEntity: the scrolling chips of the Gamers play mode, each a block that fills its lane's column
// of the configured Gamers layout: an animated background (squash and stretch, or a rocking bass) under a
// still body.
#include <optional>
#include <vector>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

using Config = zorvan_core::app_context::Config;

class DrumChipGamersEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "drum_chip_gamers";
  static constexpr std::string_view kImage = "play/drum_chip_gamers.png";
  static constexpr std::string_view kSprites = "play/drum_chip_gamers.yaml";

  DrumChipGamersEntity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The entries of one frame at time `now` (needs the sprite list; none without it).
  std::vector<TextureDrawParam> layout(AppContext& context, double now, const Config& config, SizeF target);

 private:
  /// The background animation: 0 to 200, one step every 3 ms, read as loop progress.
  Counter animation_;
};

}  // namespace zorvan_stages::stage07_play
