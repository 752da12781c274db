#pragma once
// PartBeatLineEntity: the bar lines and beat lines that scroll down the lanes with the chips, taken from the
// chart's own bar-line and beat-line chips, and the number of each bar above its line.
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>

namespace zorvan_stages::stage07_play {

class PartBeatLineEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "part_beat_line";
  static constexpr std::string_view kDigits = "play/bar_digits.png";
  static constexpr std::string_view kDigitsMap = "play/bar_digits.yaml";

  PartBeatLineEntity();

  float line_left = 540.0f;
  float line_width = 778.0f;
  /// The play stage writes `ShowPartLine` into both at each activation.
  bool show_lines = true;
  bool show_bar_numbers = true;
  /// False: every bar number drawn between the lines before and after it, as each line and number drawn alone
  /// would be (what tests compare the batches with).
  bool batched = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Line thickness in design pixels: at least 2 of the design space and at least 2 of the window; a client
  /// area without height (a minimised window) gives 2.
  static float line_thickness(float target_height, float client_height);
  /// The text of a bar number ("12", "-1").
  static std::string bar_number_text(std::int32_t bar);

  /// The rows of target pixels a line or a bar number may touch.
  struct Rows {
    float top = 0.0f;
    float bottom = 0.0f;
  };
  /// Whether a line over `line` crosses any of the `held` numbers' rows.
  static bool crosses_any(std::span<const Rows> held, Rows line);

 private:
  zorvan_stages_common::ColorPanelEntity color_panel_;
  std::optional<vxk::graphics::SpriteText> bar_numbers_;
  /// The bar numbers held back until the lines met before them are drawn, and the rows they cover.
  std::vector<vxk::graphics::TextureDrawParam> number_quads_;
  std::vector<Rows> number_rows_;
};

}  // namespace zorvan_stages::stage07_play
