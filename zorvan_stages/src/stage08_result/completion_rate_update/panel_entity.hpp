#pragma once
// The plate of the update display: closed for five seconds, then it opens vertically about its centre.
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class PanelEntity final : public AtlasPart {
 public:
  VariablePtr scale_y;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The plate's quad (`Panel`, w × h) at vertical scale `scale_y` about its centre.
  vxk::graphics::TextureDrawParam quad(const vxk::graphics::RectF& panel, float scale_y,
                                       vxk::graphics::SizeF target) const;

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

 protected:
  void drop_variables() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
