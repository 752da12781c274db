/*
 * Draws one image whose opacity swells and fades about once a second, and only in frames where the
 * background updater reports work. The pulse starts on activation and runs on unseen, so the
 * notice can appear at any brightness. Without a loaded image, draw quietly does nothing.
 */
#include "updating_soglist_panel_entity.hpp"

#include <cmath>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>

namespace zorvan_stages::select_song {

vxk::Result<void> UpdatingSongListPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_texture(context, kPanel);
  pulse_counter_.start(0, 99, vxk::Duration::from_millis(10));
  return {};
}

vxk::Result<void> UpdatingSongListPanelEntity::deactivate(AppContext&) {
  check();
  panel_image_.reset();
  return {};
}

// The counter's 0 to 99 covers half a sine wave, so the opacity never turns negative: 25 gives
// about 0.71, and 99 about 0.03, which hides the wrap back to 0.
float UpdatingSongListPanelEntity::opacity_at(std::int32_t v) {
  return std::sin(static_cast<float>(v) * std::numbers::pi_v<float> / 100.0f);
}

vxk::Result<void> UpdatingSongListPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const bool updating = song_list::is_updating(*context.background_update->read());
  if (!updating || !panel_image_) return {};
  panel_image_->opacity = opacity_at(pulse_counter_.loop_value());
  panel_image_->transform.value =
      at_top_left(40.0f, 740.0f, panel_image_->size.width, panel_image_->size.height, target->size);
  static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void UpdatingSongListPanelEntity::dispose() {
  check();
  panel_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
