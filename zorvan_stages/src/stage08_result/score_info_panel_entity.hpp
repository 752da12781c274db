#pragma once
// ScoreInfoPanelEntity: the card that names the played chart: title and artist (a child), the strip of its
// difficulty plate, its difficulty label right-aligned over the plate, and its level with two decimals.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_stages_common/src/score_and_artist_names_entity.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::PointF;

class ScoreInfoPanelEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kCard = "result/score_info_card.png";
  static constexpr std::string_view kPlates = "common/difficulty_plates.png";
  static constexpr std::string_view kPlatesMap = "common/difficulty_plates.yaml";
  static constexpr std::string_view kDigits = "common/digits17_white.png";
  static constexpr std::string_view kDigitsMap = "common/digits17_white.yaml";
  static constexpr std::array<std::string_view, 5> kDifficultyNames = {"Basic", "Advanced", "Extreme", "Master",
                                                                       "Ultimate"};

  ScoreInfoPanelEntity();

  /// Top-left corner of the card in design pixels.
  PointF position{651.0f, 169.0f};
  /// Title and artist areas relative to `position` (left, top, right, bottom).
  RectF title_box{27.0f, 640.0f, 601.0f, 725.0f};
  RectF artist_box{27.0f, 710.0f, 601.0f, 750.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// "%4.2f": 5.6 → "5.60", 12.5 → "12.50".
  static std::string level_text(double level);
  /// The plate strip's source rectangle and matrix for a plate rectangle on a `target`-sized target.
  std::pair<RectF, Matrix4x4> plate_strip(const RectF& plate, SizeF target) const;

  std::uint32_t difficulty_level() const { return difficulty_level_; }
  double level() const { return level_; }
  const std::string& label() const { return label_; }

 private:
  void release();

  std::optional<Texture2D> background_;
  std::optional<Texture2D> plate_atlas_;
  std::optional<vxk::graphics::SpriteText> level_digits_;
  std::optional<RectangleMap> plate_map_;
  std::optional<vxk::graphics::TextTexture2D> label_image_;
  std::shared_ptr<EntityCell<zorvan_stages_common::ScoreAndArtistNamesEntity>> names_;
  std::string label_;
  std::uint32_t difficulty_level_ = 0;
  double level_ = 0.0;
};

}  // namespace zorvan_stages::stage08_result
