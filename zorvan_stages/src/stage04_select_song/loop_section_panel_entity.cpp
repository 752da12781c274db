/*
 * Draws a tab at a fixed place when the focused song's chart has a usable loop section. Each draw
 * resolves the weak node, reads the current difficulty level from the song list and asks
 * has_loop_section, so a change of focus, level or section takes effect on the next frame.
 */
#include "loop_section_panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::select_song {

vxk::Result<void> LoopSectionPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_texture(context, localized(context, "select/loop_section"));
  return {};
}

vxk::Result<void> LoopSectionPanelEntity::deactivate(AppContext&) {
  check();
  focused_node.reset();
  panel_image_.reset();
  return {};
}

// Locks node, song and chart in that order and holds all three until it returns. Nodes that are
// not songs, and songs for which nearest_score finds nothing, give false.
bool LoopSectionPanelEntity::has_loop_section(const SharedNode& node, std::uint32_t level) {
  const auto n = node->read();
  if (n->node_type != NodeType::Song || !n->song) return false;
  const auto song = vxk::upgrade_weak_or_panic(*n->song);
  const auto s = song->read();
  const auto score = s->nearest_score(level);
  if (!score) return false;
  const auto chart = vxk::upgrade_weak_or_panic(*score);
  const auto c = chart->read();
  using zorvan_core::song_and_score::LoopSection;
  // The section must be switched on and have both ends set; one end alone is not enough.
  return !c->loop_section.off && c->loop_section.start != LoopSection::kUnset &&
         c->loop_section.end != LoopSection::kUnset;
}

vxk::Result<void> LoopSectionPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                               const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!panel_image_ || !focused_node) return {};
  const auto node = focused_node->lock();
  if (!node) {
    // Forgets the expired node, so later frames stop at the check above.
    focused_node.reset();
    return {};
  }
  // The level first: the list is never locked inside a node, song or chart.
  const auto level = song_list::difficulty_level_or(context.songs_info, 2);
  if (!has_loop_section(node, level)) return {};
  panel_image_->transform.value =
      at_top_left(636.0f, 467.0f, panel_image_->size.width, panel_image_->size.height, target->size);
  static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void LoopSectionPanelEntity::dispose() {
  check();
  focused_node.reset();
  panel_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
