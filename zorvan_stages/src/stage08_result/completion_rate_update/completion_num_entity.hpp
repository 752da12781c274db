#pragma once
// The counting number of the update display: it slides in, shows the previous best, counts at constant speed
// to the new rate, holds, then glides up and right while it shrinks. The integer part and point are drawn
// 1.6 times as large as the decimals and "%", on a shared bottom edge; exactly 100 shows the MAX picture.
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/texture2d.hpp>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class CompletionNumEntity final : public AnimatedPart {
 public:
  std::optional<vxk::graphics::Texture2D> max_texture;
  std::optional<vxk::graphics::SpriteText> sprite_text;
  std::string integer_text;
  std::string decimal_text;
  VariablePtr slide;
  VariablePtr opacity;
  VariablePtr rate;
  VariablePtr offset_x;
  VariablePtr offset_y;
  VariablePtr scale;

  /// Builds and schedules the storyboard: both rates (percent) are clamped to 0..100 first.
  vxk::Result<void> start(const AnimationSystem& animation, double previous_rate, double new_rate);
  /// The rate shown now; 0.0 without a rate variable.
  double current_value() const;

  /// The texts for a shown value (empty from 100 on, and for NaN).
  void set_texts(double value);
  /// Reads the offset variables into `offset` (0.0 without them).
  void take_offset();

  /// Piece A (×1.6 × scale) at (x0 + slide, y0) and piece B (× scale) after it on the same bottom edge.
  struct Pieces {
    vxk::math::Matrix4x4 a;
    vxk::math::Matrix4x4 b;
  };
  Pieces pieces(float slide_px, float scale, vxk::graphics::SizeF a_size, vxk::graphics::SizeF b_size,
                vxk::graphics::SizeF target) const;
  /// The MAX picture (`image` pixels) at 1.5 × `scale`, its top-left at (x0 + 0.2 W, y0 + 0.3 H).
  vxk::math::Matrix4x4 max_transform(vxk::graphics::SizeF image, float scale, vxk::graphics::SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  void release();
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
