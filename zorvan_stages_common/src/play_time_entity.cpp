/*
 * Shows a chart's length as digits: set_song stores the duration, update turns it into text and
 * draw places that text against an anchor in target pixels. A new duration is therefore drawn only
 * after the next update. Without its digit sprite the widget draws nothing and measures zero.
 */
#include "play_time_entity.hpp"

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

SizeF PlayTimeEntity::text_size() const {
  check();
  if (!sprite_text_) return {0.0f, 0.0f};
  return {sprite_text_->width() * scale, sprite_text_->height() * scale};
}

vxk::Result<void> PlayTimeEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  play_time = vxk::Duration{};
  // Each activation restores this anchor, so an owner that wants another position has to set it
  // afterwards.
  anchor_x = 78.0f;
  anchor_y = 390.0f;
  sprite_text_.reset();
  auto text = vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap));
  // A sprite that cannot be created is not an activation error: sprite_text_ stays empty, and the
  // other methods test for that.
  if (text) sprite_text_ = std::move(*text);
  return {};
}

vxk::Result<void> PlayTimeEntity::deactivate(AppContext&) {
  check();
  sprite_text_.reset();
  return {};
}

std::string PlayTimeEntity::format(std::uint64_t seconds) {
  const std::uint64_t h = seconds / 3600;
  const std::uint64_t m = (seconds % 3600) / 60;
  const std::uint64_t s = seconds % 60;
  // From one hour on the hour is shown, so 3725 s reads 01:02:05 rather than 02:05.
  if (seconds >= 3600) return fmt::format("{:02}:{:02}:{:02}", h, m, s);
  return fmt::format("{:02}:{:02}", m, s);
}

vxk::Result<void> PlayTimeEntity::update(AppContext&, RenderTargetWeak) {
  check();
  if (!sprite_text_) return {};
  sprite_text_->set_text(format(play_time.secs));
  return {};
}

void PlayTimeEntity::set_song(const zorvan_core::song_trees::SharedNode& node, std::uint32_t level) {
  check();
  // Cleared first, so a node that is not a song, or has no score near the level, leaves zero and
  // reads 00:00.
  play_time = vxk::Duration{};
  const auto n = node->read();
  if (n->node_type != zorvan_core::song_trees::NodeType::Song || !n->song) return;
  const auto song = vxk::upgrade_weak_or_panic(*n->song);
  const auto s = song->read();
  const auto score = s->nearest_score(level);
  if (!score) return;
  const auto chart = vxk::upgrade_weak_or_panic(*score);
  play_time = vxk::Duration::from_secs(chart->read()->score.Duration);
}

Matrix4x4 PlayTimeEntity::place(SizeF text, float scale, float anchor_x, float anchor_y, PlayTimeAlignment alignment,
                                SizeF target) {
  const float w = text.width * scale;
  const float h = text.height * scale;
  float x0 = anchor_x;
  if (alignment == PlayTimeAlignment::Right) x0 = anchor_x - w;
  if (alignment == PlayTimeAlignment::Center) x0 = anchor_x - w / 2.0f;
  // Turns the text's top-left corner into its centre, measured from the middle of the target with
  // y upwards. A 100 × 40 text at scale 1, left-aligned at (78, 390) on a 1280 × 720 target, goes
  // to (-512, -50).
  return scale_translate(scale, scale, x0 + w / 2.0f - target.width / 2.0f,
                         target.height / 2.0f - (anchor_y + h / 2.0f));
}

vxk::Result<void> PlayTimeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  check();
  draw_marker("play_time", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (sprite_text_) {
    sprite_text_->transform.value =
        place({sprite_text_->width(), sprite_text_->height()}, scale, anchor_x, anchor_y, alignment, target->size);
    // The result is dropped, so a failed text draw still reaches the end marker and does not fail
    // the widget's draw.
    static_cast<void>(sprite_text_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("play_time", "end");
  return {};
}

void PlayTimeEntity::dispose() {
  check();
  sprite_text_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
