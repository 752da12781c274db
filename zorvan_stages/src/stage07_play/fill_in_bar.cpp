/*
 * Builds both edge gauges from the public value, which the owner sets from outside. update
 * compares it with the value of the previous call and starts the flash counter when it falls to 0;
 * draw then asks flash_opacity for the overlay strength and submits the list from entries as one
 * batch. Calling update before draw lets the flash appear in the same frame.
 */
#include "stage07_play/fill_in_bar.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

// The counter begins stopped, so no overlay shows until update starts it.
FillInBarEntity::FillInBarEntity(vxk::timer::TimeSource time_source)
    : flash_counter_(vxk::timer::Counter::new_stopped(std::move(time_source))) {}

std::optional<float> FillInBarEntity::flash_opacity() {
  if (!flash_counter_.is_running()) return std::nullopt;
  return 1.0f - flash_counter_.progress();
}

std::vector<TextureDrawParam> FillInBarEntity::entries(const RectangleMap& sprites, SizeF target,
                                                       std::optional<float> flash) const {
  const RectF& left = sprites.get("Left");
  const RectF& right = sprites.get("Right");
  const RectF& gauge = sprites.get("Gauge");
  const RectF& gauge_max = sprites.get("GaugeMax");
  // Measured from the target's width, so the right frame stays flush with the right edge whatever
  // the target size.
  const float right_x = target.width - right.width();
  std::vector<TextureDrawParam> out;
  out.push_back(
      {picture_at_top_left(0.0f, top, 1.0f, 1.0f, {left.width(), left.height()}, target), std::nullopt, left});
  out.push_back(
      {picture_at_top_left(right_x, top, 1.0f, 1.0f, {right.width(), right.height()}, target), std::nullopt, right});
  // The value is not clamped here, so its writer must keep it within 0 … 1. With value = 0.5 and
  // top = 119, h is 354.5 and the bottom 119 + 87 + 709 = 915, so the fill reaches from 915 up to
  // 560.5.
  const float h = value * gauge_max_height;
  const auto gauge_entry = [&](float left_edge, float gauge_top) {
    const float bottom = gauge_top + gauge_max_height;
    out.push_back(
        sprite_entry(gauge, left_edge + gauge.width() / 2.0f, bottom - h / 2.0f, 1.0f, h / gauge.height(), target));
  };
  const float left_edge = left_gauge_offset.x;
  const float right_edge = right_x + right_gauge_offset.x;
  gauge_entry(left_edge, top + left_gauge_offset.y);
  gauge_entry(right_edge, top + right_gauge_offset.y);
  if (flash) {
    // Stretches the gold cell to the full gauge height whatever the current value, since value is
    // back at 0 when the flash starts.
    const float sy = gauge_max_height / gauge_max.height();
    out.push_back(sprite_entry(gauge_max, left_edge + gauge_width / 2.0f,
                               top + left_gauge_offset.y + gauge_max_height / 2.0f, 1.0f, sy, target, *flash));
    out.push_back(sprite_entry(gauge_max, right_edge + gauge_width / 2.0f,
                               top + right_gauge_offset.y + gauge_max_height / 2.0f, 1.0f, sy, target, *flash));
  }
  return out;
}

vxk::Result<void> FillInBarEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  image_ = load_picture(context, kImage);
  if (image_) static_cast<void>(attach_scaled_sampler(context, *image_));
  sprites_ = load_rectangles(kMap);
  return {};
}

vxk::Result<void> FillInBarEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  sprites_.reset();
  return {};
}

vxk::Result<void> FillInBarEntity::update(AppContext&, RenderTargetWeak) {
  check();
  // The first frame after a section has ended: the gauges drop to 0 and the gold flash starts.
  if (previous_value_ > 0.0f && value == 0.0f) flash_counter_.start(0, 100, vxk::Duration::from_millis(10));
  // Must follow the comparison above, which needs the value of the previous call.
  previous_value_ = value;
  return {};
}

vxk::Result<void> FillInBarEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (image_ && sprites_) {
    const auto list = entries(*sprites_, target->size, flash_opacity());
    image_->transform.value = Matrix4x4::identity();
    static_cast<void>(image_->draw_batch(list, *context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void FillInBarEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
