/*
 * Keeps a scroll factor that follows target_speed in small timed steps and publishes it to the
 * play information, while the number on screen shows the target itself. activate() seeds the
 * target from the configuration and then lands on it through reset(); after that update() calls
 * step_speed() and publishes the result. Drawing never touches the factor, so hiding the number
 * does not stop the movement.
 */
#include "stage07_play/scroll_speed_entity.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

namespace {
constexpr double kStep = 0.025;
}  // namespace

ScrollSpeedEntity::ScrollSpeedEntity() : step_counter_(Counter::new_stopped()) {}

// The width of four is a minimum: 0.5 gives "0.50", while 10.0 gives the five characters "10.00".
std::string ScrollSpeedEntity::speed_text(double speed) { return fmt::format("{:>4.2f}", speed); }

vxk::Result<void> ScrollSpeedEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto config = context.config->read();
  *target_speed.write() = config->ScrollSpeed;
  // The target has to be set before reset() runs, because reset() takes the factor from
  // target_speed and not from the configuration.
  current_speed_ = config->ScrollSpeed;
  digits_.reset();
  if (context.graphics_system) {
    auto text = vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(kDigits),
                                                  zorvan_stages_common::builtin(kDigitsMap));
    if (text) {
      text->spacing = -3.0f;
      digits_ = std::move(*text);
    }
  }
  return reset(context);
}

vxk::Result<void> ScrollSpeedEntity::deactivate(AppContext&) {
  check();
  digits_.reset();
  return {};
}

vxk::Result<void> ScrollSpeedEntity::reset(AppContext& context) {
  require_active();
  current_speed_ = *target_speed.read();
  step_counter_ = stopped_counter();
  steps_done_ = -1;
  if (context.play_info) {
    // not used
    const auto play_info = context.play_info->read();
    *const_cast<vxk::RwLockEx<double>&>(play_info->scroll_speed).write() = current_speed_;
  }
  return {};
}

// The first call that sees a difference just starts the counter, so the factor begins to move on a
// later call. The direction is worked out anew on each call, so a target that changes midway is
// followed without restarting the counter.
void ScrollSpeedEntity::step_speed() {
  const double target = *target_speed.read();
  if (target == current_speed_) {
    steps_done_ = -1;
    return;
  }
  const double step = target > current_speed_ ? kStep : -kStep;
  if (steps_done_ < 0) {
    // A change begins: its steps are paced from now on.
    step_counter_ = new_counter(0, 1000, 10);
    steps_done_ = 0;
    return;
  }
  // The counter wraps after 1000 steps; so does the count of the steps applied.
  const std::int32_t due = step_counter_.loop_value();
  if (due < steps_done_) steps_done_ = 0;
  while (steps_done_ < due) {
    current_speed_ += step;
    ++steps_done_;
  }
  // Stops at the target when the steps overshoot it: from 1.0 to 1.06 three steps reach 1.075,
  // which becomes 1.06. The next call then finds both equal and ends the change. A NaN factor
  // takes the target at once.
  if (step > 0) {
    current_speed_ = std::isnan(current_speed_) ? target : std::min(target, current_speed_);
  } else {
    current_speed_ = std::isnan(current_speed_) ? target : std::max(target, current_speed_);
  }
}

vxk::Result<void> ScrollSpeedEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  step_speed();
  if (context.play_info) {
    const auto play_info = context.play_info->read();
    *const_cast<vxk::RwLockEx<double>&>(play_info->scroll_speed).write() = current_speed_;
  }
  return {};
}

vxk::Result<void> ScrollSpeedEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  const double shown = *target_speed.read();
  // Without a loaded digit sheet nothing is drawn, but the event and the target upgrade above
  // still take place.
  if (!show_speed || !digits_ || !context.graphics_system) return {};
  digits_->set_text(speed_text(shown));
  // Centred in a 48-pixel box 36 pixels right of the lane area's left edge.
  digits_->transform.value = sprite_at(LaneAreaRect.left + 36.0f + 48.0f / 2.0f, 1002.0f, 0.8f, 0.8f, target->size);
  static_cast<void>(digits_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

void ScrollSpeedEntity::dispose() {
  check();
  digits_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
