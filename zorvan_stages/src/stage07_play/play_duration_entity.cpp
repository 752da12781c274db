/*
 * Draws a box picture with a line of two times over it. The picture and the digits are made
 * separately at activation, and a draw shows whichever of them exists. The line is formatted anew
 * in each draw, so a changed `remaining` or `total` appears without a further call.
 */
#include "stage07_play/play_duration_entity.hpp"

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

// Splits whole seconds: 3605 gives h 1, m 0, c 5 and so 01:00:05, while 296 gives 04:56. Two
// digits are a minimum width, so 100 hours print as three digits.
std::string format_duration(const vxk::Duration& d) {
  const std::uint64_t s = d.secs;
  const std::uint64_t h = s / 3600;
  const std::uint64_t m = (s % 3600) / 60;
  const std::uint64_t c = s % 60;
  // From one hour on the hours are shown; minutes alone would read 1:00:05 as 00:05.
  if (h > 0) return fmt::format("{:02}:{:02}:{:02}", h, m, c);
  return fmt::format("{:02}:{:02}", m, c);
}

vxk::Result<void> PlayDurationEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_image_ = load_picture(context, kFrame);
  // Cleared first so that no text from an earlier activation survives when the new one cannot be
  // made; activation still succeeds then.
  time_text_.reset();
  if (context.graphics_system) {
    auto text = vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap));
    if (text) time_text_.emplace(std::move(*text));
  }
  return {};
}

vxk::Result<void> PlayDurationEntity::deactivate(AppContext&) {
  check();
  frame_image_.reset();
  time_text_.reset();
  return {};
}

vxk::Result<void> PlayDurationEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                           const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (frame_image_) {
    frame_image_->transform.value =
        picture_at_top_left(position.x, position.y, 1.0f, 1.0f, frame_image_->size, target->size);
    static_cast<void>(frame_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  if (time_text_) {
    // The text must be set before its width and height are read, because the placement derives the
    // centre from them. With position (1451, 786) and offset (9, 24) the text's corner lands on
    // (1460, 810).
    time_text_->set_text(text());
    time_text_->transform.value = picture_at_top_left(position.x + text_offset.x, position.y + text_offset.y, 1.0f,
                                                      1.0f, {time_text_->width(), time_text_->height()}, target->size);
    static_cast<void>(time_text_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void PlayDurationEntity::dispose() {
  check();
  frame_image_.reset();
  time_text_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
