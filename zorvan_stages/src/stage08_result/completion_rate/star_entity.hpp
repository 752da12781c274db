#pragma once
// The sparkle of the plain completion-rate display: invisible for a second, then it grows from nothing
// past its size and back within 12 frames.
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class StarEntity final : public AtlasPart {
 public:
  VariablePtr scale;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The quad of the `Star` cell (w × h) at scale `t`, centred on the unscaled cell at `position` + `offset`.
  vxk::graphics::TextureDrawParam quad(const vxk::graphics::RectF& star, float t, vxk::graphics::SizeF target) const;

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

 protected:
  void drop_variables() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate
