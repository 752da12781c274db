#pragma once
// The completion rate on the plain display: the integer part and point large, the decimals and "%" small
// and lower; it slides in from the right and fades in one second after its start. A rate of 100 or more
// (or not a number) shows the MAX picture instead, which fades in while its size pulses.
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/texture2d.hpp>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class CompletionNumEntity final : public AnimatedPart {
 public:
  std::optional<vxk::graphics::Texture2D> max_image;
  std::optional<vxk::graphics::SpriteText> digits;
  std::string fraction_text;
  std::string integer_text;
  VariablePtr slide;
  VariablePtr fade;
  VariablePtr spin;
  VariablePtr pulse;
  bool is_max = false;

  /// Prepares the texts for `rate` (percent), then builds and schedules the storyboard.
  vxk::Result<void> start(const AnimationSystem& animation, double rate);
  /// The texts (or the MAX form) for a rate.
  void set_texts(double rate);

  /// Number form: the head's transform (×1.6, top-left at (x0 + slide, y0)) and the tail's (top-left at
  /// (x0 + slide + 1.6 × head width, y0 + 50)).
  using Pieces = NumberPieces;
  Pieces pieces(float slide_px, vxk::graphics::SizeF head_size, vxk::graphics::SizeF tail_size,
                vxk::graphics::SizeF target) const;
  /// MAX form: the picture's scale for the current spin and pulse (1.5 + |cos spin| × pulse).
  float max_scale() const;
  /// MAX form: scale `u` about the picture's centre (x0 + 100 + w/2, y0 + 50 + h/2).
  vxk::math::Matrix4x4 max_transform(vxk::graphics::SizeF image, float u, vxk::graphics::SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  void release();
};

}  // namespace zorvan_stages::stage08_result::completion_rate
