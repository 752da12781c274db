#pragma once
// completion_rate::PanelEntity: the dark blue plate of the plain completion-rate display; closed for the
// first second after its start, then opening vertically about its centre.
#include <optional>

#include <zorvan_stages/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class PanelEntity final : public AnimatedPart {
 public:
  static constexpr std::string_view kAtlas = "result/completion_atlas.png";
  static constexpr std::string_view kAtlasMap = "result/completion_atlas.yaml";

  PanelEntity() = default;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The plate's quad on a `target`-sized target; none before a start or without the atlas map.
  std::optional<TextureDrawParam> quad(SizeF target) const;

 private:
  void release();
  std::optional<Texture2D> texture_;
  std::optional<RectangleMap> rectangle_map_;
  Variable scale_y_;
};

}  // namespace zorvan_stages::stage08_result::completion_rate
