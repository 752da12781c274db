#pragma once
// ClearMeterPanelEntity: the result screen's clear meter on its frame: this play's, the stored record's and
// the ideal count map in three columns of 5-pixel cells. The meter is held by value and driven directly.
#include <optional>

#include <zorvan_stages_common/src/clear_meter_entity.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::PointF;

class ClearMeterPanelEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kBackground = "result/clear_meter_bg.png";

  ClearMeterPanelEntity() = default;

  zorvan_stages_common::ClearMeterEntity clear_meter;
  PointF position{1781.0f, 661.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> background_;
};

}  // namespace zorvan_stages::stage08_result
