/*
 * Shows one line of text through a text image that exists only between `activate` and `deactivate`
 * or `dispose`. `set_name` stores the string whether or not that image exists, so a name given
 * earlier is picked up when `activate` builds the image. `draw` then refits the image to the
 * current area on each call.
 */
#include "player_name_entity.hpp"

#include <algorithm>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

void PlayerNameEntity::set_name(const std::string& name) {
  check();
  name_ = name;
  if (text_image_) text_image_->set_text(name_);
}

vxk::Result<void> PlayerNameEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, name_);
  if (!image) {
    // Without a text image activation still succeeds: `draw` returns early and nothing is shown.
    text_image_.reset();
    return {};
  }
  image->set_effect(0);
  image->set_font_family("Meiryo");
  image->set_font_weight(400);
  image->set_font_style(0);
  image->set_font_size(font_size);
  image->set_text_color(colour);
  image->set_text_alignment(0);
  image->set_word_wrapping(1);
  text_image_ = std::move(*image);
  return {};
}

vxk::Result<void> PlayerNameEntity::deactivate(AppContext&) {
  check();
  text_image_.reset();
  return {};
}

// The result is centre-based with y up, hence the half sizes. Text 200 wide in an area from 10 to
// 110 with scale 1 gives fx 0.5, and its centre lies 200 * 0.5 * 0.5 + 10 = 60 from the target's
// left, so the text starts at `area.left`.
Matrix4x4 PlayerNameEntity::fit(const RectF& area, SizeF scale, SizeF text, SizeF target) {
  const float fx = std::min((area.right - area.left) / (scale.width * text.width), 1.0f);
  const float fy = std::min((area.bottom - area.top) / (scale.height * text.height), 1.0f);
  const float tx = text.width * fx * 0.5f + area.left - target.width * 0.5f;
  const float ty = target.height * 0.5f - (text.height * fy * 0.5f + area.top);
  return scale_translate(fx, fy, tx, ty);
}

vxk::Result<void> PlayerNameEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!text_image_) return {};
  // Measured after bringing the layout up to date, so a new name is fitted from its first frame on.
  static_cast<void>(text_image_->update_texture(*context.graphics_system));
  text_image_->transform.value = fit(area, scale, text_image_->layout_size(), target->size);
  static_cast<void>(text_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void PlayerNameEntity::dispose() {
  check();
  text_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
