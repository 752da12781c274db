#pragma once
// FastSlowGraphEntity: a small panel in the lower left with the eleven timing buckets of the running play as a
// stack of centred horizontal bars, the earliest at the top, each as wide as its count against the largest.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class FastSlowGraphEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kFrame = "play/fastslow_frame.png";
  /// The bar cells are the shared colour atlas (the same names and cells).
  static constexpr std::string_view kBars = "common/color_atlas.png";
  static constexpr std::string_view kBarsMap = "common/color_atlas.yaml";

  /// The panel's top-left corner; the play stage sets (140, 740).
  PointF position;
  /// The rectangle that holds the bars, relative to `position`.
  RectF bar_area{59.0f, 52.0f, 189.0f, 162.0f};
  float bar_height = 10.0f;

  /// The eleven bar entries of `histogram` (bucket → count); none while every count is 0.
  std::vector<TextureDrawParam> bars(const std::unordered_map<std::uint8_t, std::uint32_t>& histogram,
                                     const RectangleMap& sprites, SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> frame_image_;
  std::optional<Texture2D> bar_image_;
  std::optional<RectangleMap> bar_sprites_;
};

}  // namespace zorvan_stages::stage07_play
