#pragma once
// The gauge of the plain completion-rate display: the trough, the orange filling as long as the rate allows,
// and the end marks over it; one second after its start the whole bar slides in from 100 pixels to the
// right and fades in. Its times are fixed seconds (the speed factor does not change them).
#include <array>
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class GaugeEntity final : public AtlasPart {
 public:
  VariablePtr slide;
  VariablePtr fade;
  /// Percent; sets the filling's length (not clamped).
  float rate = 0.0f;

  /// Stores the rate, then builds and schedules the storyboard.
  vxk::Result<void> start(const AnimationSystem& animation, float rate);

  /// The five quads for a frame-bar top-left at (x0, y0), at opacity `opacity`, filled to `rate` percent.
  static std::array<vxk::graphics::TextureDrawParam, 5> pieces(const vxk::graphics::RectangleMap& map, float x0,
                                                               float y0, float opacity, float rate,
                                                               vxk::graphics::SizeF target);

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

 protected:
  void drop_variables() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate
