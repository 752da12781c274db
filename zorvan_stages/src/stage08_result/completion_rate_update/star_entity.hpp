#pragma once
// The star of the update display: a second after the start it pops up to twice its size with an overshoot,
// holds, then shrinks to its size while it glides to its place on the panel.
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class StarEntity final : public AtlasPart {
 public:
  VariablePtr scale;
  VariablePtr offset_x;
  VariablePtr offset_y;

  /// Builds and schedules the storyboard, starting the glide from the current `offset`.
  vxk::Result<void> start(const AnimationSystem& animation);

  /// Reads the offset variables into `offset` (0.0 without them).
  void take_offset();
  /// The quad of the `Star` cell at `scale`, centred on the unscaled cell at `position` + `offset`.
  vxk::graphics::TextureDrawParam quad(const vxk::graphics::RectF& star, float scale,
                                       vxk::graphics::SizeF target) const;

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

 protected:
  void drop_variables() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
