#pragma once
// StageTimerEntity: a fixed panel near the top-right corner with the stage number centred in its upper part.
#include <memory>
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/num_of_stages.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class StageTimerEntity final : public Widget {
 public:
  static constexpr std::string_view kPanel = "common/stage_timer_panel.png";

  /// The stage number registered with draw order 10.0, over the panel.
  StageTimerEntity();

  /// Top-left corner of the panel in target pixels.
  PointF offset{1687.0f, 4.0f};

  /// Loads the panel and centres the number in its upper part.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::shared_ptr<EntityCell<NumOfStages>>& num_of_stages() const { return num_of_stages_; }

 private:
  std::optional<Texture2D> panel_image_;
  std::shared_ptr<EntityCell<NumOfStages>> num_of_stages_;
};

}  // namespace zorvan_stages_common
