#pragma once
// BottomBarEntity: the black band along the bottom edge of the song selection screen (y 1037 to 1080).
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class BottomBarEntity final : public Widget {
 public:
  static constexpr std::string_view kSheet = "select/bottom_bar_colors.png";
  static constexpr std::string_view kSheetMap = "select/bottom_bar_colors.yaml";

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The one quad: the `Black` cell stretched to 1920 × 1080 and centred at (960, 1577).
  static TextureDrawParam band(const RectF& black, SizeF target);

 private:
  std::optional<Texture2D> color_sheet_;
  std::optional<RectangleMap> color_sheet_rects_;
};

}  // namespace zorvan_stages::select_song
