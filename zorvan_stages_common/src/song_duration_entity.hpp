#pragma once
// SongDurationEntity: a chart's length on a half-transparent black panel sized to the text: a colour panel
// child and a play-time child drawn over it.
#include <memory>

#include <vxk/src/core/numeric.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>
#include <zorvan_stages_common/src/play_time_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class SongDurationEntity final : public Widget {
 public:
  /// The panel child (draw order 10.0) and the digits child (20.0).
  SongDurationEntity();

  /// The length shown, read by the owner.
  vxk::Duration play_time;
  /// Top-left corner of the panel in target pixels.
  PointF position;
  /// From the panel's left and top edges to the text, also added on the right and bottom.
  PointF text_margin{20.0f, 4.0f};
  float scale = 1.0f;

  /// Shows the length of the node's chart nearest to `level` (zero when it has none).
  void set_song(const zorvan_core::song_trees::SharedNode& node, std::uint32_t level);

  /// Takes the length of the chart chosen for play, when there is one.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Places the digits and sizes the panel to them.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

  /// The panel for a `text`-sized text.
  static ColorPanelItem panel_for(PointF position, PointF margin, SizeF text);

  const std::shared_ptr<EntityCell<ColorPanelEntity>>& color_panel() const { return color_panel_; }
  const std::shared_ptr<EntityCell<PlayTimeEntity>>& play_time_entity() const { return play_time_entity_; }

 private:
  std::shared_ptr<EntityCell<ColorPanelEntity>> color_panel_;
  std::shared_ptr<EntityCell<PlayTimeEntity>> play_time_entity_;
};

}  // namespace zorvan_stages_common
