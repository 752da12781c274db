/*
 * Shows the base notice's picture until a held text is set, then draws that text over a dark
 * panel. The text image is made at the first non-empty text, reused for later ones and dropped
 * when the text is emptied or the entity is deactivated or disposed. The panel is a part of this
 * entity, so each lifecycle call passes through it before reaching the base.
 */
#include "stage05_settings/initializing_message_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

namespace zorvan_stages::stage05_settings {

using namespace zorvan_stages_common;

void InitializingMessageEntity::set_held_text(const AppContext& context, std::string text) {
  check();
  // Repeating the same text costs nothing, so the image is not laid out again.
  if (text == held_text_) return;
  held_text_ = std::move(text);
  if (held_text_.empty()) {
    held_image_.reset();
    return;
  }
  if (!held_image_) {
    auto image = notice_image(context, 34.0f, 2, SizeF{1400.0f, 600.0f});
    if (!image) return;  // logged by the text layer; the picture stays
    held_image_.emplace(std::move(*image));
  }
  held_image_->set_text(held_text_);
}

vxk::Result<void> InitializingMessageEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto done = panel_.activate(context, render_target); !done) return done;
  return NoticeEntity::activate(context, render_target);
}

vxk::Result<void> InitializingMessageEntity::deactivate(AppContext& context) {
  check();
  // Text and image go together: a text left behind would make the next identical one look
  // unchanged, and no image would be made for it.
  held_text_.clear();
  held_image_.reset();
  if (auto done = panel_.deactivate(context); !done) return done;
  return NoticeEntity::deactivate(context);
}

vxk::Result<void> InitializingMessageEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                  const std::optional<Camera>& camera) {
  check();
  if (!held_image_ || held_text_.empty() || !context.graphics_system) {
    return NoticeEntity::draw(context, render_target, camera);
  }
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // A failed texture update skips this frame's drawing but still counts as success.
  if (!held_image_->update_texture(*context.graphics_system)) return {};
  // A dark panel a margin wider than the text, so that the words stand clear of the settings behind them.
  constexpr float kMargin = 40.0f;
  const auto size = held_image_->layout_size();
  // With a target 1920 wide and a text of 1000, left is 460 - 40 = 420 and right is 1920 - 420 =
  // 1500: the text plus 40 on both sides.
  const float left = (target->size.width - size.width) / 2.0f - kMargin;
  const float top = (target->size.height - size.height) / 2.0f - kMargin;
  panel_.panels = {ColorPanelItem{.left = left,
                                  .top = top,
                                  .right = target->size.width - left,
                                  .bottom = target->size.height - top,
                                  .opacity = 0.85f,
                                  .color = ColorType::Black}};
  // The panel is drawn first, otherwise it would cover the words.
  static_cast<void>(panel_.draw(context, render_target, camera));
  held_image_->transform.value = Matrix4x4::identity();
  static_cast<void>(held_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void InitializingMessageEntity::dispose() {
  check();
  held_text_.clear();
  held_image_.reset();
  panel_.dispose();
  NoticeEntity::dispose();
}

}  // namespace zorvan_stages::stage05_settings
