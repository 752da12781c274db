#pragma once
// The label card of the plain completion-rate display (達成率 for the locale "ja-JP", English otherwise):
// flat and wide for a second, then a squash and stretch over 12 frames to its natural size.
#include <optional>

#include <vxk/src/graphics/texture2d.hpp>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class IconEntity final : public AnimatedPart {
 public:
  std::optional<vxk::graphics::Texture2D> image;
  VariablePtr scale_x;
  VariablePtr scale_y;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The card's transform for an image of `size` at scale (sx, sy) about its centre.
  vxk::math::Matrix4x4 transform(vxk::graphics::SizeF size, float sx, float sy, vxk::graphics::SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  void release();
};

}  // namespace zorvan_stages::stage08_result::completion_rate
