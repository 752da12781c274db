/*
 * Draws a frame picture and, over it, a histogram read from the running play's result on each
 * frame. bars does the geometry without touching the graphics system, and draw submits its list as
 * one batch. Frame and bars are independent: if one picture did not load, the other is still
 * drawn.
 */
#include "stage07_play/fast_slow_graph.hpp"

#include <algorithm>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

std::vector<TextureDrawParam> FastSlowGraphEntity::bars(
    const std::unordered_map<std::uint8_t, std::uint32_t>& histogram, const RectangleMap& sprites, SizeF target) const {
  std::uint32_t largest = 0;
  for (const auto& [bucket, count] : histogram) largest = std::max(largest, count);
  std::vector<TextureDrawParam> out;
  // Leaves before the division below, which would otherwise be by 0; this covers an empty
  // histogram as well as one with only zero counts.
  if (largest == 0) return out;
  const float area_width = bar_area.right - bar_area.left;
  for (std::uint8_t j = 0; j <= 10; ++j) {
    const auto it = histogram.find(j);
    // A bucket without an entry counts as 0 and still yields a zero-width bar, so a non-empty list
    // has eleven entries.
    const std::uint32_t count = it == histogram.end() ? 0 : it->second;
    const float ratio = static_cast<float>(count) / static_cast<float>(largest);
    const RectF& sprite = sprites.get(j < 5 ? "SkyBlue" : j == 5 ? "Yellow" : "Orange");
    const float w = ratio * area_width;
    // Centres the bar in the area. With position.x = 140, a count of 20 against a largest of 40
    // gives w = 65 and left = 140 + 59 + 65 - 32.5 = 231.5, so the middle is at 264 as for the
    // other bars.
    const float left = position.x + bar_area.left + area_width / 2.0f - w / 2.0f;
    const float top = position.y + bar_area.top + static_cast<float>(j) * bar_height;
    out.push_back(sprite_entry(sprite, left + w / 2.0f, top + bar_height / 2.0f, w / sprite.width(),
                               bar_height / sprite.height(), target));
  }
  return out;
}

vxk::Result<void> FastSlowGraphEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_image_ = load_picture(context, kFrame);
  bar_image_ = load_picture(context, kBars);
  // A sampler failure is ignored, and the bars are then drawn with the sampler the picture already
  // has.
  if (bar_image_) static_cast<void>(attach_scaled_sampler(context, *bar_image_));
  bar_sprites_ = load_rectangles(kBarsMap);
  return {};
}

vxk::Result<void> FastSlowGraphEntity::deactivate(AppContext&) {
  check();
  frame_image_.reset();
  bar_image_.reset();
  bar_sprites_.reset();
  return {};
}

vxk::Result<void> FastSlowGraphEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (frame_image_) {
    frame_image_->transform.value =
        picture_at_top_left(position.x, position.y, 1.0f, 1.0f, frame_image_->size, target->size);
    static_cast<void>(frame_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  if (bar_image_ && bar_sprites_ && context.play_info) {
    const auto play_info = context.play_info->read();
    const auto result = play_info->play_result.read();
    // The histogram is passed by reference, so both read guards must stay alive until the list is
    // built.
    const auto list = bars(result->timing_histogram, *bar_sprites_, target->size);
    if (!list.empty()) {
      bar_image_->transform.value = Matrix4x4::identity();
      static_cast<void>(bar_image_->draw_batch(list, *context.graphics_system, target.get(), camera_of(camera)));
    }
  }
  return {};
}

void FastSlowGraphEntity::dispose() {
  check();
  frame_image_.reset();
  bar_image_.reset();
  bar_sprites_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
