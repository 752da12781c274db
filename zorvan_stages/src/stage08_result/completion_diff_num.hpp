#pragma once
// The difference to the previous best, drawn from the digit sheet in two pieces (up to the point, and the
// rest) with one sprite text. The plain display's variant and the update display's variant differ only in
// the values of `DiffNumStyle` and in the plain one's plate.
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result {

/// What tells the two variants apart.
struct DiffNumStyle {
  char sign;
  /// Where `slide` starts, in pixels.
  double slide_from;
  /// Durations divided by the speed factor (the update variant) or fixed (the plain one).
  bool speed_scaled;
  /// The number's initial value from the difference: |d| capped at 100, or d clamped to 0..100.
  bool magnitude;
  /// After the fade-in the number counts down to 0 and fades out.
  bool counts_down;
  /// Head's top-left relative to `position` + `offset` (before the slide), head and tail scales.
  float head_dx, head_dy, head_scale, tail_scale;
};

inline constexpr DiffNumStyle kPlainDiffNum{'-', 100.0, false, true, false, 60.0f, -10.0f, 0.8f, 0.6f};
inline constexpr DiffNumStyle kUpdateDiffNum{'+', 200.0, true, false, true, 0.0f, 0.0f, 0.9f, 0.7f};

class DiffNumBase : public AnimatedPart {
 public:
  std::optional<vxk::graphics::SpriteText> digits;
  std::string integer_text;
  std::string fraction_text;
  VariablePtr slide;
  VariablePtr fade;
  VariablePtr number;

  /// Builds and schedules the storyboard for `difference` (percentage points).
  vxk::Result<void> start(const AnimationSystem& animation, double difference);
  /// The number's first value for a difference.
  double initial_number(double difference) const;

  /// The transforms of head and tail for the current texts (the sprite text holds the head's text when
  /// `head_width` is measured): head top-left at (X + dx + slide, Y + dy).
  using Pieces = NumberPieces;
  Pieces pieces(float slide_px, vxk::graphics::SizeF head_size, vxk::graphics::SizeF tail_size,
                vxk::graphics::SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const DiffNumStyle& style() const noexcept { return style_; }

 protected:
  explicit DiffNumBase(const DiffNumStyle& style) : style_(style) {}
  /// The plain variant's plate: loaded, dropped, required for drawing, drawn under the number.
  virtual void load_plate(AppContext&) {}
  virtual void drop_plate() {}
  virtual bool has_plate() const { return true; }
  virtual void draw_plate(AppContext&, const vxk::graphics::RenderTargetTexture2D&, const std::optional<Camera>&) {}

 private:
  void release();
  DiffNumStyle style_;
};

}  // namespace zorvan_stages::stage08_result
