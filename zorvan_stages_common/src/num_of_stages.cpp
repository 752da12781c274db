/*
 * Feeds one line of text to a console child, which does the drawing. Activation copies the stage
 * number, and each update passes the text and the public fields on to the child, so a changed
 * field shows after the next update.
 */
#include "num_of_stages.hpp"

#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages_common {

NumOfStages::NumOfStages() : console_(zorvan_core::entity_system::make_entity<ConsoleEntity>()) {
  base_.add_child(EntityChild::new_(console_, 0.0, 10.0, true));
}

vxk::Result<void> NumOfStages::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto play_info = context.play_info->read();
  stage_number = *play_info->stage_number.read();
  return {};
}

std::string NumOfStages::text_of(std::uint32_t n) { return zorvan_core::utils::Utils::to_ordinal(n) + " STAGE"; }

vxk::Result<void> NumOfStages::update(AppContext&, RenderTargetWeak render_target) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  auto console = console_->lock_typed();
  console->alignment = alignment;
  console->scale = scale;
  console->lines->write()->clear();
  console->lines->write()->push_back(text_of(stage_number));
  // From target pixels to the console's centred space with y upwards: on a 1920 × 1080 target the
  // position (100, 50) gives (-860, 490).
  console->x = position.x - target->size.width / 2.0f;
  console->y = target->size.height / 2.0f - position.y;
  console->z = 0.0f;
  return {};
}

}  // namespace zorvan_stages_common
