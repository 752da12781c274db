#pragma once
// PadArrowEntity: one arrow tile (up, down, left or right) of the built-in pad-arrow picture, centred at a
// point of the target with a scale, an opacity and a blend mode that its owner sets.
#include <cstdint>
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

enum class PadArrowDirection : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

/// The sprite name of a direction's tile.
std::string_view sprite_name(PadArrowDirection direction);

class PadArrowEntity final : public Widget {
 public:
  static constexpr std::string_view kPicture = "common/pad_arrows.png";
  static constexpr std::string_view kMap = "common/pad_arrows.yaml";

  PadArrowEntity() = default;

  /// Centre of the arrow in target pixels (origin top-left, y downwards).
  float x = 0.0f;
  float y = 0.0f;
  /// Size factor of the 41 × 41 tile.
  float scale = 1.0f;
  float opacity = 1.0f;
  /// 0 normal, 1 additive.
  std::uint8_t blend = 0;
  PadArrowDirection direction = PadArrowDirection::Up;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The one quad of a draw: the tile, scaled, centred at (x, y) of a `target`-sized target.
  static TextureDrawParam layout(const RectF& tile, float x, float y, float scale, float opacity, SizeF target);

 private:
  std::optional<Texture2D> texture_;
  std::optional<RectangleMap> rectangles_;
};

}  // namespace zorvan_stages_common
