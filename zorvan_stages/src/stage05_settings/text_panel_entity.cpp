/*
 * Adds a value text to the base panel, keeping the string apart from the image rendered from it.
 * The string lasts as long as the panel; activate makes the image, and deactivate and dispose drop
 * it. update passes the string to the image, and draw lays the image over what the base has drawn.
 * Without an image the panel still draws its strip and title.
 */
#include "stage05_settings/text_panel_entity.hpp"

#include <algorithm>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage05_settings {
namespace {
constexpr std::string_view kTarget = "zorvan_stages::stage05_settings::text_panel_entity";
}

TextPanelEntity::TextPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                 std::string description, std::string value_text)
    : PanelBase(resources, color, std::move(name), std::move(description)), value_text_(std::move(value_text)) {
  // Set once the base is built; the constructor body of a class built on this one runs later and
  // may choose another kind.
  info_.kind = PanelKind::Text;
}

vxk::Result<void> TextPanelEntity::create_value_image(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics) {
  check();
  auto image = vxk::graphics::TextTexture2D::with_text(graphics, value_text_);
  if (!image) return std::unexpected(std::move(image.error()));
  image->set_font_size(34.0f);
  image->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
  value_image_ = std::move(*image);
  return {};
}

void TextPanelEntity::set_value_text(std::string_view text,
                                     const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics) {
  check();
  if (text == value_text_) return;
  // Stored before the image is made: if that fails, the old image remains and update hands it the
  // new text.
  value_text_ = text;
  if (auto made = create_value_image(graphics); !made) {
    vxk::log::error(kTarget, "選択肢画像の生成に失敗しました。{}", made.error());
  }
}

vxk::Result<void> TextPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto made = create_value_image(*context.graphics_system); !made) return made;
  return PanelBase::activate(context, render_target);
}

vxk::Result<void> TextPanelEntity::deactivate(AppContext& context) {
  check();
  // value_text_ is kept, so the next activate can render the same value again.
  value_image_.reset();
  return PanelBase::deactivate(context);
}

vxk::Result<void> TextPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // Also picks up a value that a derived class wrote straight into value_text_.
  if (value_image_) value_image_->set_text(value_text_);
  return PanelBase::update(context, render_target);
}

vxk::Result<void> TextPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  if (auto drawn = PanelBase::draw(context, render_target, camera); !drawn) return drawn;
  if (!value_image_) return {};
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Brings the texture up to date before the layout size is read, so that the squeeze below fits
  // the current text.
  if (auto updated = value_image_->update_texture(*context.graphics_system); !updated) return updated;
  const float w = value_image_->layout_size().width;
  // Shrinks in width but never stretches: in a 300 px rectangle a 400 px text gets 0.75 and a 150
  // px text stays at 1. The test on w avoids dividing by zero for an empty layout.
  const float sx = w > 0.0f ? std::min(value_rect_.width() / w, 1.0f) : 1.0f;
  const float cx = info_.position.x + value_rect_.left + value_rect_.width() * 0.5f;
  const float cy = info_.position.y + value_rect_.height() * 0.5f;
  value_image_->transform.value = placed(cx, cy, sx, flip_scale(), target->size);
  return value_image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera));
}

void TextPanelEntity::dispose() {
  check();
  // The image goes first, while the base part of the panel is still whole.
  value_image_.reset();
  PanelBase::dispose();
}

}  // namespace zorvan_stages::stage05_settings
