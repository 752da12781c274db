/*
 * Turns the focused position in the current song tree into three rectangles on each update and
 * hands them to the colour panel child.
 */
#include "scrollbar_entity.hpp"

#include <algorithm>

#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages::select_song {

ScrollbarEntity::ScrollbarEntity() : color_panel_(zorvan_core::entity_system::make_entity<ColorPanelEntity>()) {
  base_.add_child(EntityChild::new_(color_panel_, 0.0, 10.0, true));
}

std::vector<ColorPanelItem> ScrollbarEntity::rectangles(std::size_t count, std::size_t focused) {
  if (count < 2) return {};
  // The track's 732 pixels (231 to 963) are shared evenly: for 4 nodes and index 1 the step is
  // 183, so the thumb runs from 414 to 597. Above 366 nodes its height stays at 2.
  const float step = 732.0f / static_cast<float>(count);
  const float top = 231.0f + step * static_cast<float>(focused);
  return {
      {1899.0f, 229.0f, 1912.0f, 965.0f, 1.0f, ColorType::Black},
      {1901.0f, 231.0f, 1910.0f, 963.0f, 0.8f, ColorType::Black},
      {1901.0f, top, 1910.0f, top + std::max(step, 2.0f), 1.0f, ColorType::White},
  };
}

vxk::Result<void> ScrollbarEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  const auto info = context.songs_info->read();
  const auto& tree = song_list::current_tree(*info);
  item_count = song_list::focus_count(tree);
  focused_index = vxk::upgrade_weak_or_panic(tree.focus_holder)->read()->focused_index;
  color_panel_->lock_typed()->panels = rectangles(item_count, focused_index);
  return {};
}

}  // namespace zorvan_stages::select_song
