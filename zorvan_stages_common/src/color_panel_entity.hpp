#pragma once
// ColorPanelEntity: flat-coloured rectangles drawn in one batch, each the 8 × 8 cell of its colour in the
// built-in colour atlas stretched over the rectangle. The owner fills `panels` before each draw.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

enum class ColorType : std::uint8_t {
  White = 0,
  Black = 1,
  Blue = 2,
  Red = 3,
  NavyBlue = 4,
};

struct ColorPanelItem {
  /// Target pixels, origin top-left, y downwards.
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  /// Clamped to 0 … 1 when drawn.
  float opacity = 1.0f;
  ColorType color = ColorType::Black;
};

using ColorKeyMap = std::unordered_map<ColorType, std::string>;

class ColorPanelEntity final : public Widget {
 public:
  static constexpr std::string_view kAtlas = "common/color_atlas.png";
  static constexpr std::string_view kAtlasMap = "common/color_atlas.yaml";

  ColorPanelEntity();

  /// Sprite name of each colour.
  ColorKeyMap key_map;
  /// Drawn in list order, later ones over earlier ones.
  std::vector<ColorPanelItem> panels;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The batch for `panels` on a `target`-sized target: one entry per panel whose colour the map has. A colour
  /// missing from `key_map` stops the program.
  static std::vector<TextureDrawParam> layout(const std::vector<ColorPanelItem>& panels, const ColorKeyMap& key_map,
                                              const RectangleMap& rectangles, SizeF target);

 private:
  std::optional<Texture2D> texture_;
  std::optional<RectangleMap> rectangles_;
};

}  // namespace zorvan_stages_common
