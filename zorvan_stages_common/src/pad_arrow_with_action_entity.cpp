/*
 * Runs a two-layer arrow: the setters give both arrows the same direction, position and scale, and
 * each update then rewrites the flash's scale, opacity and blend from a counter. start_action only
 * restarts that counter, so the flash takes its enlarged size at the next update.
 */
#include "pad_arrow_with_action_entity.hpp"

#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan_stages_common {

// clock_ has to be initialised before counter_, which is built from it once the argument has been
// moved away. The counter starts stopped, so update keeps the flash invisible until start_action.
PadArrowWithActionEntity::PadArrowWithActionEntity(vxk::timer::TimeSource clock)
    : clock_(std::move(clock)),
      counter_(vxk::timer::Counter::new_stopped(clock_)),
      steady_(zorvan_core::entity_system::make_entity<PadArrowEntity>()),
      flash_(zorvan_core::entity_system::make_entity<PadArrowEntity>()) {
  base_.add_child(EntityChild::new_(steady_, 0.0, 0.0, true));
  base_.add_child(EntityChild::new_(flash_, 0.0, 10.0, true));
}

void PadArrowWithActionEntity::set_direction(PadArrowDirection direction) {
  check();
  steady_->lock_typed()->direction = direction;
  flash_->lock_typed()->direction = direction;
}

void PadArrowWithActionEntity::set_position(float x, float y) {
  check();
  {
    auto arrow = steady_->lock_typed();
    arrow->x = x;
    arrow->y = y;
  }
  auto arrow = flash_->lock_typed();
  arrow->x = x;
  arrow->y = y;
}

void PadArrowWithActionEntity::set_scale(float scale) {
  check();
  steady_->lock_typed()->scale = scale;
  flash_->lock_typed()->scale = scale;
  // Update scales from this value, so a change during a flash shows from the next update on.
  base_scale_ = scale;
}

void PadArrowWithActionEntity::start_action() {
  check();
  flash_->lock_typed()->scale = base_scale_;
  counter_ = vxk::timer::Counter(0, 200, vxk::Duration::from_millis(1), clock_);
}

vxk::Result<void> PadArrowWithActionEntity::update(AppContext&, RenderTargetWeak) {
  check();
  if (counter_.is_stopped() || counter_.reached_end()) {
    auto arrow = flash_->lock_typed();
    arrow->scale = base_scale_;
    arrow->opacity = 0.0f;
    arrow->blend = 1;
    return {};
  }
  // Halfway through, p = 0.5 gives 2.25 times the base scale at opacity 0.25.
  const float p = counter_.progress();
  auto arrow = flash_->lock_typed();
  arrow->scale = base_scale_ * (p + 1.0f) * 1.5f;
  arrow->opacity = 0.5f - counter_.progress() * 0.5f;
  arrow->blend = 1;
  return {};
}

}  // namespace zorvan_stages_common
