/*
 * Draws the achievement panel and, on top of it, the current rate as two differently scaled pieces
 * of text. Each draw reads the shared rate, splits it with rate_texts and sets both halves in turn
 * on one SpriteText, collecting their quads for a single draw call. The pictures are held from
 * activation until deactivation or disposal; a picture that is absent is skipped and the draw
 * still succeeds.
 */
#include "stage07_play/achievement_entity.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

std::pair<std::string, std::string> rate_texts(float rate) {
  // The width of 6 keeps the point in fourth place for rates from 0 to 100, so the cut falls right
  // after it: 5 gives "oo5." and "00%", 100 gives "100." and "00%".
  std::string text = fmt::format("{:6.2f}%", rate);
  std::replace(text.begin(), text.end(), ' ', 'o');
  const std::size_t head = std::min<std::size_t>(4, text.size());
  return {text.substr(0, head), text.substr(head)};
}

Matrix4x4 AchievementEntity::tail_placement(SizeF target) const {
  const float k = digit_scale;
  const float w = fraction_box.width();
  const float h = fraction_box.height();
  const float x = position.x + fraction_box.left + 0.5f * 0.9f * k * w;
  // The last term lowers the centre by half the height lost to scaling, which keeps the lower edge
  // on the box's: by default about 9.4, giving a centre near 63.4 and a bottom at 102.
  const float y = position.y + fraction_box.top + 0.5f * h + 0.5f * (1.0f - k) * h;
  return sprite_at(x, y, 0.9f * k, k, target);
}

Matrix4x4 AchievementEntity::head_placement(SizeF target) const {
  const float k = digit_scale;
  const float x = position.x + integer_box.left + 0.5f * 1.2f * k * integer_box.width();
  const float y = position.y + integer_box.top + 0.5f * integer_box.height();
  return sprite_at(x, y, 1.2f * k, 1.0f, target);
}

// Puts the rate back to 0, so a new activation does not open with the previous figure.
vxk::Result<void> AchievementEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  *achievement_value->write() = 0.0f;
  image_ = load_picture(context, panel_of(context.locale_name));
  digits_.reset();
  if (context.graphics_system) {
    auto digits = vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap));
    if (digits) digits_.emplace(std::move(*digits));
  }
  return {};
}

vxk::Result<void> AchievementEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  digits_.reset();
  return {};
}

vxk::Result<void> AchievementEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF screen = target->size;
  if (image_) {
    image_->transform.value = picture_at_top_left(position.x, position.y, 1.0f, 1.0f, image_->size, screen);
    static_cast<void>(image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  if (digits_) {
    const float rate = *achievement_value->read();
    auto [head, tail] = rate_texts(rate);
    // Both parts in one batch of the sheet: a draw call is most of what a panel costs the software renderer.
    std::vector<TextureDrawParam> quads;
    digits_->set_text(std::move(tail));
    digits_->transform.value = tail_placement(screen);
    // Has to come before the next set_text, because the head reuses the same SpriteText and
    // replaces the tail's text and transform.
    digits_->append_placed(quads);
    digits_->set_text(std::move(head));
    digits_->transform.value = head_placement(screen);
    digits_->append_placed(quads);
    static_cast<void>(digits_->draw_placed(quads, *context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void AchievementEntity::dispose() {
  check();
  image_.reset();
  digits_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
