#pragma once
// PlayerInfoEntity: who is playing: a plate, the player's own icon squeezed into a 40 × 40 square, and the
// player name from the configuration, right-aligned on the plate or compressed to fit it.
#include <filesystem>
#include <optional>
#include <string_view>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/panel_outside_picture.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class PlayerInfoEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/player_panel.png";
  static constexpr std::string_view kIconPath = "$(AppData)/player_icon.png";

  /// The plate's top-left corner; the play stage sets (1574, 316).
  PointF position;

  /// Where a name of `name_width` pixels goes: its centre and its horizontal scale (a name wider than the
  /// 265-pixel band is compressed to fill it, a narrower one ends at the band's right edge).
  struct NamePlacement {
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float scale_x = 1.0f;
  };
  NamePlacement name_placement(float name_width) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  bool has_icon() const { return icon_image_.texture().has_value(); }

 private:
  panel_form::OutsidePicture icon_image_;
  std::optional<Texture2D> panel_image_;
  std::optional<vxk::graphics::TextTexture2D> name_image_;
};

}  // namespace zorvan_stages::stage07_play
