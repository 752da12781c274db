#pragma once
// JudgeParametersEntity: a panel listing, live, how many chips were judged Perfect, Great, Good, Ok and Miss
// with each one's rate, and the maximum combo with its share of the judged chips.
#include <cstdint>
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

class JudgeParametersEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kPanel = "play/judge_params_panel.png";
  static constexpr std::string_view kPanelMap = "play/judge_params_panel.yaml";
  static constexpr std::string_view kFont = "common/digits17_white.png";
  static constexpr std::string_view kFontMap = "common/digits17_white.yaml";

  JudgeParametersEntity();

  /// The panel's top-left corner on screen; the play stage writes (140, 515) at each activation.
  zorvan_stages_common::PointF position{0.0f, 0.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// A count as shown: at most 9999, four characters, blanks as grey zeros ("ooo0").
  static std::string count_text(std::uint32_t count);
  /// A rate as shown: at most 999, three characters and "%", blanks as grey zeros ("oo0%").
  static std::string rate_text(std::uint32_t rate);
  /// The maximum combo's share of the judged chips in whole percent; 0 when nothing was judged.
  static std::uint32_t max_combo_rate(std::uint32_t max_combo, std::uint64_t judged);

 private:
  std::optional<Texture2D> image_;
  std::optional<vxk::graphics::SpriteText> number_font_;
  std::optional<RectangleMap> sprites_;
};

}  // namespace zorvan_stages::stage07_play
