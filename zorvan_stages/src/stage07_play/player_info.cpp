/*
 * Builds the plate, icon and name images on activation, places them again on each draw from the
 * current position and screen size, and releases them on deactivation or disposal. The icon is
 * requested on activation but picked up in draw, once it has been loaded. A picture that is
 * missing is skipped without failing the draw.
 */
#include "stage07_play/player_info.hpp"

#include <algorithm>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_outside_picture.hpp"
#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

namespace {
constexpr std::string_view kLog = "zorvan_stages::stage07_play::player_info";
constexpr float kBandWidth = 265.0f;
}  // namespace

// With w = 100, f is 165 and the centre lies 50 + 165 + 50 = 265 right of position.x, so the name
// ends at 315. With w = 530 the scale is 0.5, f is 0 and the centre is at 182.5, so the name fills
// 50 to 315. A width of 0 keeps scale 1 and avoids a division by zero.
PlayerInfoEntity::NamePlacement PlayerInfoEntity::name_placement(float w) const {
  const float s = w > 0.0f ? std::min(kBandWidth / w, 1.0f) : 1.0f;
  const float f = std::max(kBandWidth - w, 0.0f);
  return {position.x + 50.0f + f + (kBandWidth - f) / 2.0f, position.y + 53.0f, s};
}

vxk::Result<void> PlayerInfoEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_picture(context, kImage);
  const std::filesystem::path icon = vxk::MaskablePath::to_unmasked(kIconPath);
  icon_image_.load(context, icon);
  name_image_.reset();
  if (context.graphics_system) {
    // Read once per activation: a name changed in the configuration shows after the next one.
    const std::string player_name = context.config->read()->PlayerName;
    auto name = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, player_name);
    if (!name) {
      // A failure here is only logged; activation succeeds and the plate is drawn without a name.
      vxk::log::error(kLog, "プレイヤー名画像の生成に失敗しました。{}", name.error());
    } else {
      name->set_font_family("HGMaruGothicMPRO");
      name->set_font_size(24.0f);
      name->set_font_weight(400);
      name->set_font_style(0);
      name->set_effect(1);
      name->set_outline_width(3.0f);
      name->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
      name->set_effect_color({0.0f, 0.0f, 0.0f, 1.0f});
      name_image_.emplace(std::move(*name));
    }
  }
  return {};
}

vxk::Result<void> PlayerInfoEntity::deactivate(AppContext&) {
  check();
  icon_image_.reset();
  panel_image_.reset();
  name_image_.reset();
  return {};
}

vxk::Result<void> PlayerInfoEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF screen = target->size;
  if (panel_image_) {
    panel_image_->transform.value = picture_at_top_left(position.x, position.y, 1.0f, 1.0f, panel_image_->size, screen);
    static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  icon_image_.take(context);
  if (auto& icon = icon_image_.texture()) {
    const SizeF size = icon->size;
    // Both axes are scaled separately: a 160 × 80 icon gets 0.25 and 0.5, so its proportions are
    // not kept.
    icon->transform.value =
        sprite_at(position.x + 27.0f, position.y + 47.0f, 40.0f / size.width, 40.0f / size.height, screen);
    static_cast<void>(icon->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  if (name_image_) {
    // The measured width is known once the layout is built.
    static_cast<void>(name_image_->update_texture(*context.graphics_system));
    const NamePlacement p = name_placement(name_image_->layout_size().width);
    name_image_->transform.value = sprite_at(p.centre_x, p.centre_y, p.scale_x, 1.0f, screen);
    static_cast<void>(name_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void PlayerInfoEntity::dispose() {
  check();
  icon_image_.reset();
  panel_image_.reset();
  name_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
