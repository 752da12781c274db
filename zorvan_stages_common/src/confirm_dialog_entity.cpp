/*
 * Shows a two-choice question as a panel with a message, two labelled plates and a cursor, plus
 * two arrow children beside the chosen plate. The text setters store strings that activation turns
 * into textures. Update derives the plate positions from the panel's centre and size and moves the
 * arrows; draw reuses those positions, so an update has to run after activation and after each
 * move of the panel before they are right.
 */
#include "confirm_dialog_entity.hpp"

#include <array>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {
namespace {

// Makes text of weight 700 in the given size, or nothing when creation fails; draw then skips that
// text.
std::optional<vxk::graphics::TextTexture2D> bold_text(const AppContext& context, const std::string& text, float size) {
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, text);
  if (!image) return std::nullopt;
  image->set_font_size(size);
  image->set_font_weight(700);
  return std::move(*image);
}

}  // namespace

ConfirmDialogEntity::ConfirmDialogEntity()
    : left_arrow_(zorvan_core::entity_system::make_entity<PadArrowEntity>()),
      right_arrow_(zorvan_core::entity_system::make_entity<PadArrowEntity>()) {
  left_arrow_->lock_typed()->direction = PadArrowDirection::Left;
  right_arrow_->lock_typed()->direction = PadArrowDirection::Right;
  // The child list refers to the arrows weakly; left_arrow_ and right_arrow_ are what keep them
  // alive.
  base_.add_child(EntityChild::new_(left_arrow_, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(right_arrow_, 0.0, 10.0, true));
}

// Before activation there is no texture, so just the string is stored and activate builds from it.
// Afterwards the live texture has to be told as well. The two label setters work the same way.
void ConfirmDialogEntity::set_message(std::string_view text) {
  check();
  message_ = text;
  if (message_texture_) message_texture_->set_text(message_);
}

void ConfirmDialogEntity::set_ok_text(std::string_view text) {
  check();
  ok_text_ = text;
  if (ok_texture_) ok_texture_->set_text(ok_text_);
}

void ConfirmDialogEntity::set_cancel_text(std::string_view text) {
  check();
  cancel_text_ = text;
  if (cancel_texture_) cancel_texture_->set_text(cancel_text_);
}

void ConfirmDialogEntity::set_selection(
    std::uint8_t value, const std::shared_ptr<vxk::RwLockEx<zorvan_core::sound::SystemSounds>>& sounds) {
  check();
  selection = value;
  sounds->write()->play(zorvan_core::sound::SystemSoundType::カーソル移動音);
}

vxk::Result<void> ConfirmDialogEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Parts are loaded independently, and an absent one does not fail the activation; update and
  // draw test for what they need.
  background_ = load_texture(context, kPanel);
  plate_image_ = load_texture(context, kPlates);
  plate_rectangles_ = load_map(kPlatesMap);
  message_texture_ = bold_text(context, message_, 32.0f);
  ok_texture_ = bold_text(context, ok_text_, 24.0f);
  cancel_texture_ = bold_text(context, cancel_text_, 24.0f);
  cursor_image_ = load_texture(context, kCursor);
  return {};
}

// Shared by deactivate and dispose. The strings, offsets and selection are kept, so a later
// activation rebuilds the same dialog.
void ConfirmDialogEntity::release_resources() {
  background_.reset();
  plate_image_.reset();
  plate_rectangles_.reset();
  cursor_image_.reset();
  message_texture_.reset();
  ok_texture_.reset();
  cancel_texture_.reset();
}

vxk::Result<void> ConfirmDialogEntity::deactivate(AppContext&) {
  check();
  release_resources();
  return {};
}

vxk::Result<void> ConfirmDialogEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  // If any of these is absent, the plate positions and the arrows keep their previous values.
  if (!background_ || !cursor_image_ || !message_texture_) return {};
  static_cast<void>(message_texture_->update_texture(*context.graphics_system));
  const PointF top_left{center.x - background_->size.width * 0.5f, center.y - background_->size.height * 0.5f};
  // With the default centre (960, 540) and a panel of 800 × 300, the top-left corner is (560,
  // 390), which puts the "Ok" plate's centre at (852, 551.5) and the "Cancel" plate's at (1052,
  // 551.5).
  ok_position_ = {top_left.x + ok_offset.x, top_left.y + ok_offset.y};
  cancel_position_ = {top_left.x + cancel_offset.x, top_left.y + cancel_offset.y};
  // Each arrow is placed 14 pixels inside the cursor's side edge: a cursor 200 wide gives d = 86.
  const float d = cursor_image_->size.width * 0.5f - 14.0f;
  const PointF at = selection == 1 ? cancel_position_ : ok_position_;
  {
    // The inner scope releases the left arrow's lock before the right arrow is locked.
    auto arrow = left_arrow_->lock_typed();
    arrow->x = at.x - d;
    arrow->y = at.y;
  }
  auto arrow = right_arrow_->lock_typed();
  arrow->x = at.x + d;
  arrow->y = at.y;
  return {};
}

vxk::Result<void> ConfirmDialogEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF size = target->size;
  // Nothing is made before activation: nothing to draw, and nothing of the graphics system is needed.
  if (!background_) return {};
  const auto& graphics = *context.graphics_system;
  const Camera* cam = camera_of(camera);
  // Painting runs from back to front: panel, message, plates with their labels, then the cursor,
  // so this order decides what covers what.
  background_->transform.value = centred_at(center.x, center.y, size);
  static_cast<void>(background_->draw(graphics, target.get(), cam));
  if (message_texture_) {
    const SizeF text = message_texture_->layout_size();
    const float panel_top = center.y - background_->size.height / 2.0f;
    // Keeps the text's top edge 30 pixels below the panel's, whatever its height: a panel top of
    // 390 and a text height of 40 put the centre at 390 + 30 + 20 = 440.
    message_texture_->transform.value = centred_at(center.x, panel_top + 30.0f + text.height / 2.0f, size);
    static_cast<void>(message_texture_->draw(graphics, target.get(), cam));
  }
  // Returning here skips the labels and the cursor along with the plates.
  if (!plate_image_ || !plate_rectangles_) return {};
  // Draws one plate with its label on top, both centred on the same point; the hover flag only
  // picks the sprite.
  const auto plate = [&](bool hovered, PointF at, std::optional<vxk::graphics::TextTexture2D>& label) {
    const std::array params{TextureDrawParam{centred_at(at.x, at.y, size), std::nullopt,
                                             plate_rectangles_->get(hovered ? "Hover" : "Normal")}};
    static_cast<void>(plate_image_->draw_batch(params, graphics, target.get(), cam));
    if (label) {
      label->transform.value = centred_at(at.x, at.y, size);
      static_cast<void>(label->draw(graphics, target.get(), cam));
    }
  };
  plate(selection == 0, ok_position_, ok_texture_);
  plate(selection == 1, cancel_position_, cancel_texture_);
  if (cursor_image_) {
    const PointF at = selection != 0 ? cancel_position_ : ok_position_;
    cursor_image_->transform.value = centred_at(at.x, at.y, size);
    static_cast<void>(cursor_image_->draw(graphics, target.get(), cam));
  }
  return {};
}

void ConfirmDialogEntity::dispose() {
  check();
  release_resources();
  for (const auto& child : base_.children) {
    const auto strong = child.entity.lock();
    // The arrows are expected to be alive still, so an expired child panics instead of being
    // passed over.
    if (!strong) vxk::panic_disposed();
    strong->lock()->dispose();
  }
  disposed_ = true;
}

}  // namespace zorvan_stages_common
