#pragma once
// ObliqueBlackCurtainEntity: dims the whole target a little and lays a darker slanted band across its
// middle, drawn with the 2D canvas.
#include <array>
#include <memory>
#include <optional>

#include <vxk/src/graphics/canvas.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class ObliqueBlackCurtainEntity final : public Widget {
 public:
  /// The band's corners in target pixels (they assume a 1920 × 1080 target).
  static constexpr std::array<vxk::math::Point2F, 4> kBand = {
      vxk::math::Point2F{600.0f, 0.0f}, {1676.0f, 0.0f}, {1318.0f, 1080.0f}, {245.0f, 1080.0f}};
  static constexpr vxk::graphics::ColorF kDim{0.0f, 0.0f, 0.0f, 0.475f};
  static constexpr vxk::graphics::ColorF kBandColour{0.0f, 0.0f, 0.0f, 0.5f};

  ObliqueBlackCurtainEntity() = default;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::shared_ptr<const vxk::graphics::Geometry>& curtain_geometry() const { return curtain_geometry_; }

 private:
  std::shared_ptr<const vxk::graphics::Geometry> curtain_geometry_;
};

}  // namespace zorvan_stages_common
