/*
 * Lays out the description text and stretches it vertically from nothing to full height, above a
 * box that the child entity draws. The text and its image have separate lives: set_text stores the
 * string even while there is no image, and activate builds the image from whatever is stored. Draw
 * then reads the opening's progress and places the image by its laid-out size.
 */
#include "stage05_settings/description_panel_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage05_settings {

using namespace zorvan_stages_common;

DescriptionPanelEntity::DescriptionPanelEntity(vxk::timer::TimeSource clock)
    : background(zorvan_core::entity_system::make_entity<ColorPanelEntity>()),
      clock_(clock),
      appear_counter_(vxk::timer::Counter::new_stopped(clock)) {
  base_.add_child(EntityChild::new_(background, 0.0, -10.0, true));
}

void DescriptionPanelEntity::set_text(std::string_view text) {
  check();
  // Without this return, a caller repeating the text each frame would restart the opening each
  // time and hold the text near zero height.
  if (text == text_) return;
  text_ = text;
  if (text_texture_) text_texture_->set_text(text_);
  appear_counter_ = vxk::timer::Counter(0, 100, vxk::Duration::from_millis(1), clock_);
}

vxk::Result<void> DescriptionPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  static_cast<void>(vxk::upgrade_weak_or_panic(render_target));
  text_texture_.reset();
  // Without a text image the description is simply not shown until the next visit.
  if (auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, text_)) {
    image->set_font_size(30.0f);
    image->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
    image->set_text_alignment(0);
    image->set_paragraph_alignment(0);
    image->set_word_wrapping(0);
    image->layout_limit = SizeF{kTextArea.width(), kTextArea.height()};
    text_texture_ = std::move(*image);
  }
  appear_counter_ = vxk::timer::Counter(0, 100, vxk::Duration::from_millis(0), clock_);
  return {};
}

vxk::Result<void> DescriptionPanelEntity::deactivate(AppContext&) {
  check();
  // Forgetting the text makes the same description count as a change on the next visit, so
  // set_text plays the opening again.
  text_.clear();
  text_texture_.reset();
  return {};
}

vxk::Result<void> DescriptionPanelEntity::update(AppContext&, RenderTargetWeak) {
  check();
  static_cast<void>(appear_counter_.progress());
  auto panel = background->lock_typed();
  // Ten pixels wider than the text area on each side, so 40, 290 to 560, 810, whatever the length
  // of the text.
  panel->panels = {ColorPanelItem{kTextArea.left - 10.0f, kTextArea.top - 10.0f, kTextArea.right + 10.0f,
                                  kTextArea.bottom + 10.0f, 0.5f, ColorType::Black}};
  return {};
}

vxk::Result<void> DescriptionPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                               const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const float p = appear_counter_.progress();
  if (!text_texture_) return {};
  // Laid out first, so that the placement uses the new text's size.
  static_cast<void>(text_texture_->update_texture(*context.graphics_system));
  const SizeF size = text_texture_->layout_size();
  // The offset runs from the target's centre to the text's centre, with y pointing up. A 400 × 60
  // text on a 1920 × 1080 target gets x = 50 + 200 − 960 = −710 and y = 540 − 330 = 210. Only the
  // height is scaled by p.
  text_texture_->transform.value =
      scale_translate(1.0f, p, kTextArea.left + size.width * 0.5f - target->size.width * 0.5f,
                      target->size.height * 0.5f - (kTextArea.top + size.height * 0.5f));
  static_cast<void>(text_texture_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void DescriptionPanelEntity::dispose() {
  check();
  text_texture_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage05_settings
