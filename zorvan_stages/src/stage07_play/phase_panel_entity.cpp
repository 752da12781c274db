/*
 * Draws a marker whose height follows `value` and whose two arrows slide outward in a loop.
 * Activation loads the picture and its map and starts the arrow counter. A draw turns the value
 * into an anchor point, builds three sprites relative to it and sends them as one batch. With the
 * picture or the map absent, a draw still writes its two markers but shows nothing.
 */
#include "stage07_play/phase_panel_entity.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

PhasePanelEntity::PhasePanelEntity(vxk::timer::TimeSource time_source)
    : arrow_counter_(vxk::timer::Counter::new_stopped(time_source)), time_source_(std::move(time_source)) {}

void PhasePanelEntity::reset() {
  require_active();
  value = 0.0f;
}

PointF PhasePanelEntity::anchor(PointF position, float travel, float value) {
  // A song of length 0 gives a value that is no number: the marker then stays at the start.
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  // Screen y grows downwards, so climbing subtracts: position.y 831, travel 640 and value 0.25
  // give 831 - 160 = 671.
  return {position.x, position.y - v * travel};
}

std::vector<TextureDrawParam> PhasePanelEntity::entries(const RectangleMap& sprites, float progress_left,
                                                        float progress_right) {
  // The offsets are relative to the anchor, which `draw` puts in the picture's own transform.
  // Progress 0.4 moves the left arrow 14 pixels left and the right arrow 14 pixels right.
  return {
      TextureDrawParam{std::nullopt, std::nullopt, sprites.get("Bar")},
      TextureDrawParam{Matrix4x4::translation(-35.0f * progress_left, 0.0f, 0.0f), std::nullopt, sprites.get("Left")},
      TextureDrawParam{Matrix4x4::translation(35.0f * progress_right, 0.0f, 0.0f), std::nullopt, sprites.get("Right")},
  };
}

vxk::Result<void> PhasePanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  image_ = load_picture(context, kImage);
  sprites_ = load_rectangles(kMap);
  // 100 steps of 5 ms make one sweep last half a second. The constructor leaves the counter
  // stopped, so the arrows depend on this replacement, which also restarts the sweep at each
  // activation.
  arrow_counter_ = vxk::timer::Counter(0, 100, vxk::Duration::from_millis(5), time_source_);
  return {};
}

vxk::Result<void> PhasePanelEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  sprites_.reset();
  return {};
}

vxk::Result<void> PhasePanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  draw_marker(kDrawName, "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (image_ && sprites_) {
    const PointF a = anchor(position, travel, value);
    const float left = arrow_counter_.loop_progress();
    const float right = arrow_counter_.loop_progress();
    const auto list = entries(*sprites_, left, right);
    image_->transform.value = centred_at(a.x, a.y, target->size);
    static_cast<void>(image_->draw_batch(list, *context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker(kDrawName, "end");
  return {};
}

void PhasePanelEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
