#pragma once
// DrumsGuiMapEntity: the built-in guide picture of which drum pad moves the selection on menu screens,
// centred at a point of the target with a uniform scale. Only `dispose` checks the disposed flag: after it the
// guide holds no picture and draws nothing until activated again.
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class DrumsGuiMapEntity final : public Widget {
 public:
  static constexpr std::string_view kPicture = "common/drum_guide.png";

  DrumsGuiMapEntity() = default;

  /// Centre of the picture in target pixels.
  float x = 0.0f;
  float y = 0.0f;
  float scale = 1.0f;

  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  static Matrix4x4 transform(float x, float y, float scale, SizeF target);

 private:
  std::optional<Texture2D> texture_;
};

}  // namespace zorvan_stages_common
