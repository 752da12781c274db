/*
 * Follows the focused song node and feeds a child meter through two count maps shared by pointer.
 * Update compares the node and chart with those last shown, empties the maps on a change, and
 * keeps trying until the chart's record is available. Draw paints just the panel picture; the
 * meter is a child entity with its own drawing. Activation and deactivation both return to the
 * empty state, so focus_node has to be written after activation.
 */
#include "clear_meter_panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::select_song {
namespace {

constexpr float kLeft = 941.0f;
constexpr float kTop = 552.0f;

// An unset reference and an expired one both come out as null, so the callers handle them alike.
SharedNode upgrade_or_none(const std::optional<WeakNode>& weak) { return weak ? weak->lock() : nullptr; }

}  // namespace

ClearMeterPanelEntity::ClearMeterPanelEntity()
    : best_map_(std::make_shared<vxk::RwLockEx<CountMap>>(CountMap::new_())),
      ideal_map_(std::make_shared<vxk::RwLockEx<CountMap>>(CountMap::new_())),
      clear_meter_(zorvan_core::entity_system::make_entity<ClearMeterEntity>()) {
  {
    auto meter = clear_meter_->lock_typed();
    meter->current_count_map = {};
    // The meter holds the same map objects as the panel, so later writes reach it without another
    // call.
    meter->best_count_map = best_map_;
    meter->ideal_count_map = ideal_map_;
  }
  base_.add_child(EntityChild::new_(clear_meter_, 0.0, 10.0, true));
}

// Replaces the contents, not the shared pointers; new map objects would leave the meter reading
// the old ones.
void ClearMeterPanelEntity::zero_maps() {
  *best_map_->write() = CountMap::new_();
  *ideal_map_->write() = CountMap::new_();
}

void ClearMeterPanelEntity::clear_meter_state() {
  focus_node.reset();
  shown_node_.reset();
  shown_score_.reset();
  meter_ready_ = false;
  zero_maps();
}

// Returns false while no chart is shown or its record is not there yet, which tells update to try
// again. The maps are written only after both fields are present, so a failed try leaves them
// untouched.
bool ClearMeterPanelEntity::load_count_maps() {
  if (!shown_score_) return false;
  const auto score = vxk::upgrade_weak_or_panic(*shown_score_);
  const auto s = score->read();
  if (!s->record_current || !s->record) return false;
  *best_map_->write() = CountMap::from_text(s->record->CountMap);
  *ideal_map_->write() = CountMap::from_text(s->record->IdealCountMap);
  return true;
}

vxk::Result<void> ClearMeterPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  focus_node.reset();
  panel_image_ = load_texture(context, kPanel);
  gauge_rectangles_ = load_map(kPanelMap);
  {
    auto meter = clear_meter_->lock_typed();
    meter->current_rect = {};
    if (gauge_rectangles_) {
      const RectF best = gauge_rectangles_->get("BestGauge");
      const RectF ideal = gauge_rectangles_->get("IdealGauge");
      // The map's rectangles are relative to the panel picture, while the meter needs screen
      // positions: a gauge starting at 20 in the picture begins at x = 961.
      meter->best_rect = {kLeft + best.left, kTop + best.top, kLeft + best.right, kTop + best.bottom};
      meter->ideal_rect = {kLeft + ideal.left, kTop + ideal.top, kLeft + ideal.right, kTop + ideal.bottom};
      // The cell height comes from the best gauge and serves both columns, so the two gauges
      // should be equally high. A height of 512 gives 8.
      meter->cell_height = best.height() / 64.0f;
    } else {
      meter->best_rect = {};
      meter->ideal_rect = {};
      meter->cell_height = 0.0f;
    }
  }
  clear_meter_state();
  return {};
}

vxk::Result<void> ClearMeterPanelEntity::deactivate(AppContext&) {
  check();
  clear_meter_state();
  panel_image_.reset();
  gauge_rectangles_.reset();
  return {};
}

vxk::Result<void> ClearMeterPanelEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  // Read before any node is locked: the list comes before nodes in the lock order.
  const auto level = song_list::difficulty_level_or(context.songs_info, 2);
  auto focused = upgrade_or_none(focus_node);
  // Clearing an expired reference here means shown_node_ cannot take it over below.
  if (!focused) focus_node.reset();
  const auto shown = upgrade_or_none(shown_node_);
  bool changed = !same_node(focused, shown);
  // The same node can lead to another chart once the difficulty level changes, so an equal node is
  // not enough to keep the maps.
  if (!changed && focused) {
    const auto chart = nearest_chart(focused, level);
    const auto now = chart ? vxk::upgrade_weak_or_panic(*chart) : nullptr;
    const auto before = shown_score_ ? vxk::upgrade_weak_or_panic(*shown_score_) : nullptr;
    changed = !same_score(now, before);
  }
  if (!changed) {
    // The record may arrive some updates after the focus did; this retries until it has been
    // copied once.
    if (!meter_ready_) meter_ready_ = load_count_maps();
    return {};
  }
  shown_node_ = focus_node;
  std::optional<zorvan_core::song_and_score::WeakScore> score;
  if (focused) score = nearest_chart(focused, level);
  shown_score_ = score;
  // Emptying comes before loading, so a chart whose record is still missing does not show the
  // previous chart's columns.
  zero_maps();
  // A node without a chart shows empty columns, whatever the node before it showed.
  meter_ready_ = score ? load_count_maps() : true;
  return {};
}

vxk::Result<void> ClearMeterPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!panel_image_) return {};
  panel_image_->transform.value =
      at_top_left(kLeft, kTop, panel_image_->size.width, panel_image_->size.height, target->size);
  static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void ClearMeterPanelEntity::dispose() {
  check();
  focus_node.reset();
  panel_image_.reset();
  gauge_rectangles_.reset();
  shown_node_.reset();
  shown_score_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
