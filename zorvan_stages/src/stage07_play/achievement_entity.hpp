#pragma once
// AchievementEntity: the achievement rate of the running play as a percentage with two decimals on a panel at
// the left of the screen: the integer part and the point large, the decimals and "%" smaller and
// bottom-aligned with them, leading blanks as grey zeros.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

/// The two parts a rate is drawn in: "%6.2f%" with blanks as "o", split after its fourth character
/// (98.76 → "o98." and "76%").
std::pair<std::string, std::string> rate_texts(float rate);

class AchievementEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kPanelJa = "play/achievement_ja.png";
  static constexpr std::string_view kPanelEn = "play/achievement_en.png";
  static constexpr std::string_view kDigits = "play/achievement_digits.png";
  static constexpr std::string_view kDigitsMap = "play/achievement_digits.yaml";

  /// The boxes of the two parts, relative to the panel's top-left corner.
  RectF integer_box{170.0f, 6.0f, 293.0f, 102.0f};
  RectF fraction_box{313.0f, 6.0f, 477.0f, 102.0f};
  /// The rate in percent; written by the play stage under its lock.
  std::shared_ptr<vxk::RwLockEx<float>> achievement_value = std::make_shared<vxk::RwLockEx<float>>(0.0f);
  /// The panel's top-left corner; the play stage sets (36, 195).
  PointF position;
  float digit_scale = 41.0f / 51.0f;

  /// The placements of the head (integer part) and the tail (decimals) on a `target`-sized target.
  Matrix4x4 head_placement(SizeF target) const;
  Matrix4x4 tail_placement(SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The panel picture of a locale: Japanese for exactly "ja-JP", else English.
  static std::string_view panel_of(std::string_view locale) { return locale == "ja-JP" ? kPanelJa : kPanelEn; }

 private:
  std::optional<Texture2D> image_;
  std::optional<vxk::graphics::SpriteText> digits_;
};

}  // namespace zorvan_stages::stage07_play
