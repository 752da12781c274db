#pragma once
// ResultParametersEntity: the block of the play's numbers on the result screen: count and share of each
// judgement, the maximum combo with its share of the notes, the score, and the fast/slow box with a bar for
// each. The plate fades in first, then the rows fade in and slide into place one after another.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result {

struct ResultParameterRow {
  std::string panel_rect;
  std::string number_rect;
  /// Empty for the score row.
  std::string rate_rect;
  PointF offset;
  std::uint32_t digits = 4;
  std::uint32_t value = 0;
  std::uint32_t rate = 0;
};

class ResultParametersEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kPanel = "result/params_panel.png";
  static constexpr std::string_view kPanelMap = "result/params_panel.yaml";
  static constexpr std::string_view kDarkDigits = "result/digits17_dark.png";
  static constexpr std::string_view kDarkDigitsMap = "result/digits17_dark.yaml";
  static constexpr std::string_view kWhiteDigits = "common/digits17_white.png";
  static constexpr std::string_view kWhiteDigitsMap = "common/digits17_white.yaml";

  ResultParametersEntity() = default;

  PointF position{1357.0f, 600.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Ends the storyboard at the next animation update; nothing when there is none (a failed activation).
  void skip_animation();

  /// The seven rows of a play result.
  static std::vector<ResultParameterRow> rows_of(const zorvan_core::play_result::PlayResult& result);
  /// The last `digits` characters of eight spaces and the value, spaces as `o`: 57 → "oo57".
  static std::string count_text(std::uint32_t value, std::uint32_t digits);
  /// "%3u%%" with spaces as `o`: 5 → "oo5%".
  static std::string rate_text(std::uint32_t rate);
  /// "%4u" with spaces as `o`: 7 → "ooo7"; a longer count whole.
  static std::string fast_slow_text(std::uint32_t count);
  /// The batch of the panel image for the current variables on a `target`-sized target (empty when a
  /// resource or a variable is missing).
  std::vector<TextureDrawParam> panel_layout(const zorvan_core::play_result::PlayResult& result, SizeF target) const;
  /// Each text with the box it is fitted to (x, y, w, h in target pixels), its opacity and whether it uses
  /// the white sheet, in drawing order.
  struct Box {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    friend bool operator==(const Box&, const Box&) = default;
  };
  struct TextBox {
    std::string text;
    Box box;
    float opacity = 0.0f;
    bool white = false;
  };
  std::vector<TextBox> text_layout(const zorvan_core::play_result::PlayResult& result) const;

  const std::vector<ResultParameterRow>& rows() const { return rows_; }
  const Storyboard& storyboard() const { return storyboard_; }

 private:
  void release();
  /// (opacity, offset) of pair j as f32.
  std::pair<float, float> pair_values(std::size_t j) const;

  std::optional<Texture2D> panel_image_;
  std::optional<vxk::graphics::SpriteText> number_font_;
  std::optional<vxk::graphics::SpriteText> fast_slow_font_;
  std::optional<RectangleMap> panel_rects_;
  std::vector<ResultParameterRow> rows_;
  std::vector<std::pair<Variable, Variable>> row_animations_;
  Variable panel_opacity_;
  Storyboard storyboard_;
};

}  // namespace zorvan_stages::stage08_result
