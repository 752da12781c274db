/*
 * Fills a clear meter with three count maps from the play result and draws it over a background
 * picture. The meter is a plain member and not a registered child, so each lifecycle call is
 * passed on to it by hand.
 */
#include "stage08_result/clear_meter_panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::centred_at;

vxk::Result<void> ClearMeterPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  // A meter that fails to activate ends the activation here, before the play result is read or the
  // background loaded.
  if (auto r = clear_meter.activate(context, render_target); !r) return r;
  const auto play_info = context.play_info->read();
  const auto result = play_info->play_result.read();
  clear_meter.current_count_map = result->current_count_map;
  clear_meter.best_count_map = result->record_count_map;
  clear_meter.ideal_count_map = result->ideal_count_map;
  clear_meter.cell_height = 5.0f;
  const float x = position.x;
  const float y = position.y;
  // The columns are 24, 15 and 15 pixels wide with 3-pixel gaps, and 320 pixels high, which holds
  // 64 cells of 5 pixels. At x = 1781 the first spans 1789 to 1813. The rectangles are computed
  // here, so a later change of position moves the background but not the columns until the next
  // activation.
  clear_meter.current_rect = {x + 8.0f, y + 8.0f, x + 32.0f, y + 328.0f};
  clear_meter.best_rect = {x + 35.0f, y + 8.0f, x + 50.0f, y + 328.0f};
  clear_meter.ideal_rect = {x + 53.0f, y + 8.0f, x + 68.0f, y + 328.0f};
  background_.reset();
  background_ = zorvan_stages_common::load_texture(context, kBackground);
  return {};
}

vxk::Result<void> ClearMeterPanelEntity::deactivate(AppContext& context) {
  check();
  background_.reset();
  return clear_meter.deactivate(context);
}

vxk::Result<void> ClearMeterPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return clear_meter.update(context, std::move(render_target));
}

vxk::Result<void> ClearMeterPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (background_) {
    const SizeF s = background_->size;
    // centred_at() takes the middle, so half the size is added to keep position as the top-left
    // corner.
    background_->transform.value = centred_at(position.x + s.width * 0.5f, position.y + s.height * 0.5f, target->size);
    background_->opacity = 1.0f;
    static_cast<void>(
        background_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  static_cast<void>(clear_meter.draw(context, render_target, camera));
  return {};
}

void ClearMeterPanelEntity::dispose() {
  check();
  background_.reset();
  clear_meter.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
