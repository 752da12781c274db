/*
 * Steps a value within its range, reports it and shows it, once for real and once for whole
 * numbers. The key methods compute a candidate, wrap or clamp it and hand it to set, the one place
 * that calls back. The text follows separately: update formats the stored value each frame before
 * the base's update runs.
 */
#include "stage05_settings/number_panel_entity.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zorvan_stages::stage05_settings {

// ---- real numbers ----

NumberPanelEntity::NumberPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                     std::string description, double min, double max, double value, double step,
                                     NumberCallback callback)
    : TextPanelEntity(resources, color, std::move(name), std::move(description), format(value)),
      callback_(std::move(callback)),
      min_(min),
      max_(max),
      step_(step),
      value_(value) {
  // Replaces the kind set by the base constructors; the panel list goes by Number to show the
  // value frame and the left and right arrows.
  info_.kind = PanelKind::Number;
}

std::string NumberPanelEntity::format(double value) { return fmt::format("x {:5.2f}", value); }

// The value is stored before the callback runs, so the callback can read the new one. NaN counts
// as a change even against NaN.
void NumberPanelEntity::set(double value) {
  const bool changed = value != value_ || std::isnan(value) || std::isnan(value_);
  value_ = value;
  if (changed && callback_) callback_(value_);
}

void NumberPanelEntity::push() {
  check();
  const double t = value_ + step_;
  set(t > max_ ? min_ : t);
}

// A step past the end lands on the end, and a further one changes nothing, so no callback runs. A
// NaN sum is replaced by the end the key points to.
void NumberPanelEntity::decrement() {
  check();
  const double t = value_ - step_;
  set(std::isnan(t) ? min_ : std::max(min_, t));
}

void NumberPanelEntity::increment() {
  check();
  const double t = value_ + step_;
  set(std::isnan(t) ? max_ : std::min(max_, t));
}

vxk::Result<void> NumberPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto done = TextPanelEntity::activate(context, render_target); !done) return done;
  if (value_image_) {
    value_image_->set_text(format(value_));
    value_image_->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
    value_image_->set_text_alignment(2);
  }
  return {};
}

vxk::Result<void> NumberPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  value_text_ = format(value_);
  return TextPanelEntity::update(context, render_target);
}

// ---- whole numbers ----

IntegerPanelEntity::IntegerPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                       std::string description, std::int32_t min, std::int32_t max, std::int32_t value,
                                       std::int32_t step, std::string unit, IntegerCallback callback)
    : TextPanelEntity(resources, color, std::move(name), std::move(description), std::to_string(value)),
      callback_(std::move(callback)),
      unit_(std::move(unit)),
      min_(min),
      max_(max),
      value_(value),
      step_(step) {
  info_.kind = PanelKind::Number;
}

// Unlike show_value in the header, this one calls back, but only when the number differs.
void IntegerPanelEntity::set(std::int32_t value) {
  const bool changed = value != value_;
  value_ = value;
  if (changed && callback_) callback_(value_);
}

// The tree's ranges keep value ± step inside the 32-bit range; the sums are formed in 64 bits all the same.
void IntegerPanelEntity::push() {
  check();
  // With max 95 and step 10, a push at 90 gives 100 and wraps to min, while increment from 90
  // stops at 95.
  const std::int64_t t = std::int64_t{value_} + step_;
  set(t > max_ ? min_ : static_cast<std::int32_t>(t));
}

void IntegerPanelEntity::decrement() {
  check();
  set(static_cast<std::int32_t>(std::max<std::int64_t>(min_, std::int64_t{value_} - step_)));
}

void IntegerPanelEntity::increment() {
  check();
  set(static_cast<std::int32_t>(std::min<std::int64_t>(max_, std::int64_t{value_} + step_)));
}

vxk::Result<void> IntegerPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto done = TextPanelEntity::activate(context, render_target); !done) return done;
  if (value_image_) {
    value_image_->set_text(std::to_string(value_));
    value_image_->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
  }
  return {};
}

vxk::Result<void> IntegerPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // Also where a number put in by show_value reaches the text, on the next update.
  value_text_ = fmt::format("{}{}", value_, unit_);
  return TextPanelEntity::update(context, render_target);
}

}  // namespace zorvan_stages::stage05_settings
