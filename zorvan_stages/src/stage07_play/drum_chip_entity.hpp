#pragma once
// DrumChipEntity: the scrolling chips of the Drummers play mode. Every chip still shown between the top of the
// screen and a little below the hit line is drawn at its lane's centre, at the height its time gives, with the
// sprite the configuration names for its kind (the long bars animated over 49 frames).
#include <optional>
#include <vector>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

using Config = zorvan_core::app_context::Config;

class DrumChipEntity final : public SpriteSheetEntity {
 public:
  static constexpr std::string_view kEventName = "drum_chip";
  static constexpr std::string_view kImage = "play/drum_chip.png";
  static constexpr std::string_view kSprites = "play/drum_chip.yaml";
  /// Every chip is drawn this much larger than its sprite.
  static constexpr float kChipSizeFactor = 1.2f;

  DrumChipEntity();

  /// Chips scale with their volume; the play stage copies `NoteSizeByVolume` into it at each activation.
  bool size_by_volume = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The entries of one frame at time `now` on a `target`-sized target (needs the sprite list; none
  /// without it): the chip walk over the current chart.
  std::vector<TextureDrawParam> layout(AppContext& context, double now, const Config& config, SizeF target);

  bool has_sprites() const { return sprites_.has_value(); }

 private:
  /// The frame of the long bars: 0 to 48, one step every 10 ms, read in loop mode.
  Counter animation_;
};

}  // namespace zorvan_stages::stage07_play
