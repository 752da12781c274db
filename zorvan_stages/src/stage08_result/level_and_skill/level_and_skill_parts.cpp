/*
 * Implements the shared number, icon and underline parts; a small twin table passed at
 * construction selects the differences between level and skill. All three follow the same course:
 * activation clears the old animation, start builds a storyboard that waits for the twin's hold
 * and then plays the entrance, and draw samples its variables. Between activation and a successful
 * start nothing is drawn. Times are divided by the animation speed.
 */
#include "stage08_result/level_and_skill/level_and_skill_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

using zorvan_stages_common::builtin;
using zorvan_stages_common::camera_of;
using zorvan_stages_common::centred_at;
using zorvan_stages_common::scale_translate;

// --- numbers ---

std::pair<std::string, std::string> NumberEntityBase::texts_of(double value, int field_width, std::size_t split) {
  // The longest finite double needs a sign, 309 digits, the point and two decimals, 313 characters
  // in all, so 400 leaves room for it and the terminator.
  char text[400];
  // The width pads on the left, which keeps the point at a fixed place for short values. With the
  // level's width 5 and split 3, 7.5 becomes " 7.50" and splits into " 7." and "50", while 10.25
  // gives "10." and "25"; the point stays with the first part.
  std::snprintf(text, sizeof text, "%*.2f", field_width, value);
  const std::string all = text;
  if (all.size() <= split) return {all, ""};
  return {all.substr(0, split), all.substr(split)};
}

void NumberEntityBase::release() {
  digits_.reset();
  slide_.reset();
  fade_.reset();
  storyboard_.reset();
}

vxk::Result<void> NumberEntityBase::activate(AppContext& context, RenderTargetWeak) {
  check();
  digits_.reset();
  if (context.graphics_system) {
    // A sheet that cannot be created is not reported: digits_ stays empty and draw skips the
    // number.
    if (auto sheet =
            vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap))) {
      digits_ = std::move(*sheet);
    }
  }
  decimal_text_.clear();
  integer_text_.clear();
  storyboard_.reset();
  slide_.reset();
  fade_.reset();
  return {};
}

vxk::Result<void> NumberEntityBase::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void NumberEntityBase::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

vxk::Result<void> NumberEntityBase::start(const AnimationSystem& animation, double value) {
  check();
  // The texts are replaced before the storyboard is built, whereas the variables below change only
  // once scheduling has succeeded.
  std::tie(integer_text_, decimal_text_) = texts_of(value, twin_.field_width, twin_.split);
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(animation);
  auto fade = sb.variable(0.0);
  if (auto r = sb.constant(fade, twin_.hold / k); !r) return r;
  if (auto r = sb.linear(fade, kEntrance / k, 1.0); !r) return r;
  // An extra x distance, not a position: the number waits 66 to the right of its place and moves
  // left as this falls to 0, over the same time as the fade.
  auto slide = sb.variable(66.0);
  if (auto r = sb.constant(slide, twin_.hold / k); !r) return r;
  if (auto r = sb.accelerate_decelerate(slide, kEntrance / k, 0.0, 0.9, 0.1); !r) return r;
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  storyboard_ = std::move(*scheduled);
  fade_ = std::move(fade);
  slide_ = std::move(slide);
  return {};
}

vxk::Result<void> NumberEntityBase::finish() {
  check();
  // The variables are kept, so draw goes on reading them after the storyboard has been brought to
  // its end.
  return finish_storyboard(storyboard_, 0.1);
}

std::optional<std::pair<double, double>> NumberEntityBase::values() const {
  if (!slide_ || !fade_) return std::nullopt;
  return std::pair{slide_->get_value(), fade_->get_value()};
}

vxk::Result<void> NumberEntityBase::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!digits_ || !slide_ || !fade_) return {};
  const SizeF size = target->size;
  const float x0 = position.x + static_cast<float>(slide_->get_value());
  const float y0 = position.y;
  const float opacity = std::clamp(static_cast<float>(fade_->get_value()), 0.0f, 1.0f);
  auto& digits = *digits_;
  // One sprite text serves both parts in turn. The text has to be set before the transform is
  // computed, because width() and height() depend on it.
  digits.set_text(integer_text_);
  digits.transform.value = centred_at(x0 + digits.width() * 0.5f, y0 + digits.height() * 0.5f, size);
  digits.opacity = opacity;
  static_cast<void>(digits.draw(*context.graphics_system, target.get(), camera_of(camera)));
  digits.set_text(decimal_text_);
  const float dx = x0 + twin_.decimals_offset.x;
  const float dy = y0 + twin_.decimals_offset.y;
  // Scaling works about the centre of the unscaled text, so the decimals shrink inwards from both
  // sides: a text 100 wide covers dx + 10 to dx + 90.
  digits.transform.value = scale_translate(0.8f, 0.8f, dx + digits.width() * 0.5f - size.width * 0.5f,
                                           size.height * 0.5f - (dy + digits.height() * 0.5f));
  digits.opacity = opacity;
  static_cast<void>(digits.draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

// --- icons ---

std::string_view IconEntityBase::image_for(std::string_view locale) const {
  // The conditional binds weaker than &&, so both tests together choose the Japanese picture; a
  // twin with an empty image_ja uses the same picture for every locale.
  return !twin_.image_ja.empty() && locale == "ja-JP" ? twin_.image_ja : twin_.image;
}

void IconEntityBase::release() {
  texture_.reset();
  zoom_.reset();
  visibility_.reset();
  storyboard_.reset();
}

vxk::Result<void> IconEntityBase::activate(AppContext& context, RenderTargetWeak) {
  check();
  release();
  texture_ = zorvan_stages_common::load_texture(context, image_for(context.locale_name));
  return {};
}

vxk::Result<void> IconEntityBase::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void IconEntityBase::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

vxk::Result<void> IconEntityBase::start(const AnimationSystem& animation) {
  check();
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(animation);
  auto zoom = sb.variable(1.0);
  if (auto r = sb.constant(zoom, twin_.hold / k); !r) return r;
  // Arriving at 0 with the positive velocity 20.0 means coming from below, so the zoom dips under
  // zero first. drawn_scale turns that dip into the rebound.
  if (auto r = sb.cubic(zoom, kEntrance / k, 0.0, 20.0); !r) return r;
  auto visibility = sb.variable(0.0);
  // Jumps from 0 to 1 when the hold ends, so the icon appears at double size just as the shrinking
  // begins.
  if (auto r = sb.discrete(visibility, twin_.hold / k, 1.0, 0.0); !r) return r;
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  storyboard_ = std::move(*scheduled);
  zoom_ = std::move(zoom);
  visibility_ = std::move(visibility);
  return {};
}

vxk::Result<void> IconEntityBase::finish() {
  check();
  return finish_storyboard(storyboard_, 0.1);
}

std::optional<float> IconEntityBase::drawn_scale() const {
  if (!zoom_ || !visibility_) return std::nullopt;
  // Exact comparison works because this variable steps between 0.0 and 1.0 without values in
  // between.
  if (visibility_->get_value() == 0.0) return std::nullopt;
  // The absolute value keeps the icon from going below its natural size: zoom 1 gives 2, and a dip
  // to -0.25 gives 1.25.
  return 1.0f + std::abs(static_cast<float>(zoom_->get_value()));
}

vxk::Result<void> IconEntityBase::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto scale = drawn_scale();
  if (!texture_ || !scale) return {};
  const SizeF s = texture_->size;
  const SizeF size = target->size;
  texture_->transform.value = scale_translate(*scale, *scale, position.x + s.width * 0.5f - size.width * 0.5f,
                                              size.height * 0.5f - (position.y + s.height * 0.5f));
  static_cast<void>(texture_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

// --- underlines ---

vxk::Result<void> UnderlineEntityBase::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  storyboard_.reset();
  length_.reset();
  // The colour panel is a plain member and is not added as a child here, so activate, deactivate,
  // update, draw and dispose each have to pass the call on.
  return color_panel_.activate(context, std::move(render_target));
}

vxk::Result<void> UnderlineEntityBase::deactivate(AppContext& context) {
  check();
  length_.reset();
  storyboard_.reset();
  return color_panel_.deactivate(context);
}

vxk::Result<void> UnderlineEntityBase::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return color_panel_.update(context, std::move(render_target));
}

void UnderlineEntityBase::dispose() {
  check();
  length_.reset();
  storyboard_.reset();
  color_panel_.dispose();
  dispose_children_and_finish();
}

vxk::Result<void> UnderlineEntityBase::start(const AnimationSystem& animation) {
  check();
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(animation);
  auto length = sb.variable(twin_.initial);
  if (auto r = sb.constant(length, twin_.hold / k); !r) return r;
  // The variable means different things in the two branches. In the cubic one it is the width
  // still missing and runs to 0; in the linear one it is the width itself and runs to full_width.
  if (twin_.cubic) {
    if (auto r = sb.cubic(length, twin_.growth / k, 0.0, 2000.0); !r) return r;
  } else {
    if (auto r = sb.linear(length, twin_.growth / k, twin_.full_width); !r) return r;
  }
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  storyboard_ = std::move(*scheduled);
  length_ = std::move(length);
  return {};
}

vxk::Result<void> UnderlineEntityBase::finish() {
  check();
  return finish_storyboard(storyboard_, 0.1);
}

// Worked through for the level, with L = 267 and v = 67: w = 200 and left = position.x + 33.5, so
// the bar is centred. In the other branch, L = 300 and v = 100 give left = position.x + 200 and a
// right edge fixed at position.x + 300.
std::optional<RectF> UnderlineEntityBase::bar() const {
  if (!length_) return std::nullopt;
  const float v = static_cast<float>(length_->get_value());
  const float L = twin_.full_width;
  // Level: narrows symmetrically by |v|; skill: grows leftwards from its fixed right end.
  const float w = twin_.cubic ? L - std::abs(v) : v;
  const float left = twin_.cubic ? position.x + (L - w) * 0.5f : position.x + L - w;
  return RectF{left, position.y, left + w, position.y + 4.0f};
}

vxk::Result<void> UnderlineEntityBase::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto r = bar();
  if (!r) return {};
  // The list is replaced on each draw, so the bar follows the current length and no earlier panel
  // remains.
  color_panel_.panels = {{r->left, r->top, r->right, r->bottom, 1.0f, zorvan_stages_common::ColorType::NavyBlue}};
  static_cast<void>(color_panel_.draw(context, std::move(render_target), camera));
  return {};
}

}  // namespace zorvan_stages::stage08_result::level_and_skill
