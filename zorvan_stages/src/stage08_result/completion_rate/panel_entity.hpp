#pragma once
// completion_rate::PanelEntity: the dark blue plate of the plain completion-rate display; closed for the
// first second after its start, then opening vertically about its centre.
#include <optional>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class PanelEntity final : public AtlasPart {
 public:
  PanelEntity() = default;

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The plate's quad on a `target`-sized target; none before a start or without the atlas map.
  std::optional<TextureDrawParam> quad(SizeF target) const;

 protected:
  void drop_variables() override;

 private:
  Variable scale_y_;
};

}  // namespace zorvan_stages::stage08_result::completion_rate
