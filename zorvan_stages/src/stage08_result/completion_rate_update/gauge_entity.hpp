#pragma once
// The gauge of the update display: shown enlarged, it slides and fades in a second after its start, fills
// as its owner feeds it the counting rate, and then shrinks into the gauge slot of the panel.
#include <array>
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class GaugeEntity final : public AtlasPart {
 public:
  /// Percent; written by `start`, then by the owner every frame.
  double rate = 0.0;
  VariablePtr slide;
  VariablePtr fade;
  VariablePtr offset_x;
  VariablePtr offset_y;
  VariablePtr scale;

  /// Stores the rate (even when the rest fails), then builds and schedules the storyboard from `offset`.
  vxk::Result<void> start(const AnimationSystem& animation, double rate);

  /// The five quads: frames' left edge at `left`, tops at `top`, scale `s`, opacity `o`, filled to `rate`.
  static std::array<vxk::graphics::TextureDrawParam, 5> pieces(const vxk::graphics::RectangleMap& map, float left,
                                                               float top, float s, float o, double rate,
                                                               vxk::graphics::SizeF target);

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

 protected:
  void drop_variables() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
