/*
 * Builds the text images of the menu's entries when they are activated, draws them and steps the
 * value of a choice entry. The kinds are nested: an on/off entry forwards to a choice entry, which
 * holds an action entry for its label, position and entity base. Activation makes the images,
 * drawing places them from the `position` set beforehand, and deactivation drops them; labels,
 * values and the index stay, so an entry can be activated again. Stepping a value touches no
 * image, because each value gets its own at activation. Disposal is final: entity operations
 * called afterwards panic.
 */
#include "quick_config_item.hpp"

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_stages_common {
namespace {

// Shared by labels and values, so both sit at the same height in a row.
constexpr float kFontSize = 34.0f;
constexpr vxk::graphics::ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};

/// Draws `image` with its top-left corner at (x, y) of the target.
void draw_at(vxk::graphics::TextTexture2D& image, const AppContext& context,
             const vxk::graphics::RenderTargetTexture2D& target, float x, float y,
             const std::optional<Camera>& camera) {
  // Laid out first, so a text is placed by its own size from the first frame on.
  static_cast<void>(image.update_texture(*context.graphics_system));
  const SizeF size = image.layout_size();
  // From a top-left corner with y down to a centre with y up, the origin in the middle of the
  // target. On a 1920×1080 target a 200×40 image at (100, 50) goes to x = 100 + 100 − 960 = −760
  // and y = 540 − (50 + 20) = 470.
  image.transform.value = Matrix4x4::translation(x + size.width / 2.0f - target.size.width / 2.0f,
                                                 target.size.height / 2.0f - (y + size.height / 2.0f), 0.0f);
  static_cast<void>(image.draw(*context.graphics_system, &target, camera_of(camera)));
}

}  // namespace

// ---- action entry ----

QuickConfigActionItem::QuickConfigActionItem(std::string label_text, QuickConfigAction chosen)
    : label(std::move(label_text)), action(chosen) {}

// `dispose` runs this too, so disposing an entry twice panics.
void QuickConfigActionItem::check() const {
  if (disposed_) vxk::panic_disposed();
}
const EntityBase& QuickConfigActionItem::base() const {
  check();
  return base_;
}
EntityBase& QuickConfigActionItem::base_mut() {
  check();
  return base_;
}
const QuickConfigActionItem& QuickConfigActionItem::item() const {
  check();
  return *this;
}
QuickConfigActionItem& QuickConfigActionItem::item_mut() {
  check();
  return *this;
}

vxk::Result<void> QuickConfigActionItem::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Dropped first, so a failed creation below leaves no image of an earlier label.
  label_image_.reset();
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, label);
  // Not an error for the caller: the entry stays usable and `draw` leaves its label out.
  if (!image) return {};
  image->set_font_size(kFontSize);
  image->set_text_color(kWhite);
  label_image_ = std::move(*image);
  return {};
}

vxk::Result<void> QuickConfigActionItem::deactivate(AppContext&) {
  check();
  label_image_.reset();
  return {};
}

vxk::Result<void> QuickConfigActionItem::update(AppContext&, RenderTargetWeak) {
  check();
  return {};
}

vxk::Result<void> QuickConfigActionItem::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  // Upgraded before the image is looked at, so an expired target panics even when there is no
  // label to draw.
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (label_image_) draw_at(*label_image_, context, *target, position.x, position.y, camera);
  return {};
}

void QuickConfigActionItem::dispose() {
  check();
  label_image_.reset();
  // The children are held weakly and must still exist here; each is locked only for its own
  // disposal.
  for (const auto& child : base_.children) vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
  disposed_ = true;
}

// ---- choice entry ----

QuickConfigChoiceItem::QuickConfigChoiceItem(std::string label, std::vector<std::string> values, std::size_t index,
                                             QuickConfigOnChange on_change)
    : action_(std::move(label)), on_change_(std::move(on_change)), values_(std::move(values)), index_(index) {}

void QuickConfigChoiceItem::check() const {
  // The label part can be disposed on its own through `item_mut()`, so its flag counts as well.
  if (disposed_ || action_.is_disposed()) vxk::panic_disposed();
}
const EntityBase& QuickConfigChoiceItem::base() const {
  check();
  return action_.base();
}
EntityBase& QuickConfigChoiceItem::base_mut() {
  check();
  return action_.base_mut();
}
const QuickConfigActionItem& QuickConfigChoiceItem::item() const {
  check();
  return action_;
}
QuickConfigActionItem& QuickConfigChoiceItem::item_mut() {
  check();
  return action_;
}

vxk::Result<void> QuickConfigChoiceItem::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  static_cast<void>(action_.activate(context, render_target));
  // The font name comes from the catalogue, so it can differ by language; it applies to the
  // values, while the label keeps the default font.
  const std::string font(context.message_catalog->get_text(context.locale_name, "評価記号用フォント"));
  for (const std::string& value : values_) {
    auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, value);
    // A value without an image is skipped; while it is the current one, `draw` shows the label
    // alone.
    if (!image) continue;
    image->set_font_name(font);
    image->set_font_size(kFontSize);
    image->set_text_color(kWhite);
    static_cast<void>(image->update_texture(*context.graphics_system));
    value_images_.insert_or_assign(value, std::move(*image));
  }
  return {};
}

vxk::Result<void> QuickConfigChoiceItem::deactivate(AppContext& context) {
  check();
  static_cast<void>(action_.deactivate(context));
  value_images_.clear();
  return {};
}

vxk::Result<void> QuickConfigChoiceItem::update(AppContext&, RenderTargetWeak) {
  check();
  return {};
}

vxk::Result<void> QuickConfigChoiceItem::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  static_cast<void>(action_.draw(context, render_target, camera));
  // An empty value list fails here too, since index 0 is not below size 0. The label is already
  // drawn by then.
  if (index_ >= values_.size()) {
    vxk::panic(fmt::format("index out of bounds: the len is {} but the index is {}", values_.size(), index_));
  }
  const std::string& value = values_[index_];
  // Empty before activation and after deactivation.
  if (value_images_.empty()) return {};
  const auto image = value_images_.find(value);
  if (image == value_images_.end() || !image->second) return {};
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // With `position.x` 100 and the default offset of 400 the value's left edge is at 500, whatever
  // the label's width.
  draw_at(*image->second, context, *target, action_.position.x + action_.value_offset_x, action_.position.y, camera);
  return {};
}

void QuickConfigChoiceItem::dispose() {
  check();
  value_images_.clear();
  action_.dispose();
  disposed_ = true;
}

void QuickConfigChoiceItem::changed() {
  // Runs after `index_` has moved, so the callback gets the new index; an empty callback is
  // allowed.
  if (on_change_) on_change_(values_, index_);
}

void QuickConfigChoiceItem::next_value(bool wrap) {
  check();
  const std::size_t count = values_.size();
  // Guards both the modulo by zero and the unsigned `count - 1` below.
  if (count == 0) return;
  if (wrap) {
    // With 39 values, index 38 goes to (38 + 1) % 39 = 0.
    index_ = (index_ + 1) % count;
  } else {
    if (index_ >= count - 1) return;
    ++index_;
  }
  changed();
}

void QuickConfigChoiceItem::previous_value() {
  check();
  // Stops at the first value, with no callback, and keeps the unsigned index from wrapping round
  // to a huge number.
  if (index_ == 0) return;
  --index_;
  changed();
}

// ---- on/off entry ----

QuickConfigOnOffItem::QuickConfigOnOffItem(std::string label, std::vector<std::string> values, std::size_t index,
                                           QuickConfigOnChange on_change)
    : choice_(std::move(label), std::move(values), index, std::move(on_change)) {}

vxk::Result<void> QuickConfigOnOffItem::activate(AppContext& context, RenderTargetWeak render_target) {
  if (disposed_) vxk::panic_disposed();
  return choice_.activate(context, std::move(render_target));
}
vxk::Result<void> QuickConfigOnOffItem::deactivate(AppContext& context) {
  if (disposed_) vxk::panic_disposed();
  return choice_.deactivate(context);
}
vxk::Result<void> QuickConfigOnOffItem::update(AppContext& context, RenderTargetWeak render_target) {
  if (disposed_) vxk::panic_disposed();
  return choice_.update(context, std::move(render_target));
}
vxk::Result<void> QuickConfigOnOffItem::draw(AppContext& context, RenderTargetWeak render_target,
                                             const std::optional<Camera>& camera) {
  if (disposed_) vxk::panic_disposed();
  return choice_.draw(context, std::move(render_target), camera);
}
void QuickConfigOnOffItem::dispose() {
  if (disposed_) vxk::panic_disposed();
  // After this `base` and `item`, which go straight to the choice part, panic through its flag;
  // the flag below serves `is_disposed` and the operations defined here.
  choice_.dispose();
  disposed_ = true;
}

}  // namespace zorvan_stages_common
