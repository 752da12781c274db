#pragma once
// LevelEntity: on the loading screen, which difficulty of the song is loading: the difficulty's plate, the
// chart's label and its level in large digits. Everything is fetched at activation; drawing only draws.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage06_loading {

using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::RenderTargetWeak;

class LevelEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kDifficultySheet = "common/difficulty_plates.png";
  static constexpr std::string_view kDifficultyMap = "common/difficulty_plates.yaml";
  static constexpr std::string_view kDigitSheet = "common/digits51_white.png";
  static constexpr std::string_view kDigitMap = "common/digits51_white.yaml";
  static constexpr std::string_view kLabelFont = "Century Gothic";

  LevelEntity() = default;

  /// A level with two decimals, at least four characters wide, right-aligned ("5.00", "12.50"). A level that
  /// is no finite number shows as " -.--", which the digit sheet can draw.
  static std::string format_level(double level);
  /// The two parts the level is drawn in: the text split after its second character.
  static std::pair<std::string, std::string> split_level(const std::string& text);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::array<std::string, 5> difficulty_names{"Basic", "Advanced", "Extreme", "Master", "Ultimate"};
  std::optional<std::string> label_text;
  std::string level_text;
  std::optional<std::uint32_t> difficulty_slot;

 private:
  void release();

  std::optional<vxk::graphics::Texture2D> difficulty_image_;
  std::optional<vxk::graphics::RectangleMap> difficulty_rects_;
  std::optional<vxk::graphics::SpriteText> level_digits_;
  std::optional<vxk::graphics::TextTexture2D> label_;
};

}  // namespace zorvan_stages::stage06_loading
