#pragma once
// ClearMeterPanelEntity: the clear meter's panel picture at the right of the lanes, with the three bars of the
// shared clear meter over it (the running play's count map, then the stored record's two).
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/clear_meter_entity.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class ClearMeterPanelEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/clear_meter_panel.png";

  /// Held by value and driven by the panel (not a child): bar rectangles, cell height and count maps are
  /// set by the play stage.
  zorvan_stages_common::ClearMeterEntity meter;
  /// The picture's top-left corner; the play stage sets (1356, 179).
  PointF position;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> image_;
};

}  // namespace zorvan_stages::stage07_play
