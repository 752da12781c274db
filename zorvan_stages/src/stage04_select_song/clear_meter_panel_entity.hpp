#pragma once
// ClearMeterPanelEntity: the narrow panel with the focused chart's clear meter: the best record's count map in
// the left column and its ideal count map in the right one, filled once the record has been read.
#include <memory>

#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>
#include <zorvan_stages_common/src/clear_meter_entity.hpp>

namespace zorvan_stages::select_song {

class ClearMeterPanelEntity final : public Widget {
 public:
  static constexpr std::string_view kPanel = "select/clear_meter_panel.png";
  static constexpr std::string_view kPanelMap = "select/clear_meter_panel.yaml";

  ClearMeterPanelEntity();

  /// The focused node, written by the stage.
  std::optional<WeakNode> focus_node;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::shared_ptr<vxk::RwLockEx<CountMap>>& best_map() const { return best_map_; }
  const std::shared_ptr<vxk::RwLockEx<CountMap>>& ideal_map() const { return ideal_map_; }
  bool meter_ready() const { return meter_ready_; }
  const std::shared_ptr<EntityCell<ClearMeterEntity>>& clear_meter() const { return clear_meter_; }

 private:
  void clear_meter_state();
  void zero_maps();
  bool load_count_maps();

  std::optional<Texture2D> panel_image_;
  std::optional<RectangleMap> gauge_rectangles_;
  std::shared_ptr<vxk::RwLockEx<CountMap>> best_map_;
  std::shared_ptr<vxk::RwLockEx<CountMap>> ideal_map_;
  std::shared_ptr<EntityCell<ClearMeterEntity>> clear_meter_;
  std::optional<WeakNode> shown_node_;
  std::optional<zorvan_core::song_and_score::WeakScore> shown_score_;
  bool meter_ready_ = false;
};

}  // namespace zorvan_stages::select_song
