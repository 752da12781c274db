#pragma once
// LevelAndResultsEntity: the five difficulty slots of the focused song as rows: label, level, the best
// record's achievement rate and the ideal rate with their rank marks, the current slot framed.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/text_sheet.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

/// What one number row shows for one slot: no chart, a chart without a value, or a value.
struct SlotValue {
  enum class Kind : std::uint8_t { NoChart, NoValue, Value } kind = Kind::NoChart;
  double value = 0.0;
};

class LevelAndResultsEntity final : public Widget {
 public:
  static constexpr std::string_view kDigits = "select/digits51_white.png";
  static constexpr std::string_view kDigitsMap = "select/level_digits.yaml";
  static constexpr std::string_view kRankMarks = "select/rank_marks.png";
  static constexpr std::string_view kRankMarksMap = "select/rank_marks.yaml";
  static constexpr std::string_view kCurrentFrame = "select/level_current_frame.png";

  LevelAndResultsEntity();

  std::optional<WeakNode> focused_node;
  PointF panel_position{455.0f, 551.0f};
  /// The slot (0 … 4) whose row carries the frame.
  std::uint32_t difficulty = 0;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Level text: "%4.2f" of min(v, 9.99), "-.--" without a value, four blanks without a chart.
  static std::string level_text(const SlotValue& v);
  /// Rate text: "%6.2f%%" of min(v, 100), " --.--" without a value, six blanks without a chart.
  static std::string rate_text(const SlotValue& v);
  /// The first `head` characters and the rest.
  static std::pair<std::string, std::string> split(const std::string& text, std::size_t head);
  /// "SS" … "E" by the thresholds 95, 80, 73, 63, 53, 43 (E also for NaN).
  static std::string_view rank_name(double rate);
  /// Panel-relative area of a slot's row element, slot 0 at the bottom, 93 px apart.
  static RectF area(const RectF& slot0, std::uint32_t slot);

  const std::vector<std::optional<vxk::graphics::TextTexture2D>>& label_texts() const { return label_texts_; }
  /// The five labels go out together from it.
  vxk::graphics::TextSheet& text_sheet() { return text_sheet_; }

 private:
  void draw_labels(AppContext& context, const RenderTargetTexture2D& target, const std::optional<Camera>& camera);
  /// Appends a number row's quads (head and tail of each slot's text) from the number sheet.
  void append_row(const SizeF& target_size, const std::array<SlotValue, 5>& values, bool level_row, const RectF& slot0,
                  float head_scale, float tail_scale, std::vector<TextureDrawParam>& quads);
  /// Appends the rank marks of the slots with a rate.
  void append_marks(const SizeF& target_size, const std::array<std::optional<double>, 5>& rates, const RectF& slot0,
                    float scale, std::vector<TextureDrawParam>& quads) const;

  std::optional<Texture2D> panel_image_;
  std::optional<Texture2D> rank_mark_image_;
  std::optional<Texture2D> current_frame_image_;
  std::optional<vxk::graphics::SpriteText> number_font_;
  std::optional<RectangleMap> rank_mark_rects_;
  std::vector<std::optional<vxk::graphics::TextTexture2D>> label_texts_;
  vxk::graphics::TextSheet text_sheet_;
  /// The quads of the batch being gathered; kept between frames for its capacity.
  std::vector<TextureDrawParam> quads_;
};

}  // namespace zorvan_stages::select_song
