#pragma once
// ScrollbarEntity: where the focused node stands in the list being browsed, as a white thumb on a black bar at
// the right edge; its colour panel child draws the rectangles.
#include <cstddef>
#include <memory>
#include <vector>

#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>

namespace zorvan_stages::select_song {

class ScrollbarEntity final : public Widget {
 public:
  ScrollbarEntity();

  std::size_t item_count = 0;
  std::size_t focused_index = 0;

  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

  /// Frame, track and thumb for a list of `count` nodes (none below 2).
  static std::vector<ColorPanelItem> rectangles(std::size_t count, std::size_t focused);

  const std::shared_ptr<EntityCell<ColorPanelEntity>>& color_panel() const { return color_panel_; }

 private:
  std::shared_ptr<EntityCell<ColorPanelEntity>> color_panel_;
};

}  // namespace zorvan_stages::select_song
