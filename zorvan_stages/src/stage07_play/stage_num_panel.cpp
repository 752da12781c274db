/*
 * Draws the plate and leaves the stage text to a console child, which activate() places over the
 * plate and refresh() fills from the play information. Plate and text are therefore drawn
 * separately, and refresh() can change the text without reloading the picture.
 */
#include "stage07_play/stage_num_panel.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_stages_common/src/num_of_stages.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

StageNumPanel::StageNumPanel()
    : console_(zorvan_core::entity_system::make_entity<zorvan_stages_common::ConsoleEntity>()) {
  base_.add_child(EntityChild::new_(console_, 0.0, 10.0, true));
}

vxk::Result<void> StageNumPanel::refresh(AppContext& context) {
  require_active();
  const auto play_info = context.play_info->read();
  // Both conditions must hold to keep the old line: a normal play without a chart still gets its
  // stage number.
  if (!play_info->zscf_score && viewer_play(context)) return {};
  const std::uint32_t number = *play_info->stage_number.read();
  const auto console = console_->lock_typed();
  console->lines->write()->clear();
  console->lines->write()->push_back(zorvan_stages_common::NumOfStages::text_of(number));
  return {};
}

vxk::Result<void> StageNumPanel::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  panel_image_ = load_picture(context, kImage);
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  {
    // The guard must be gone before refresh() below, which locks the same console again.
    const auto console = console_->lock_typed();
    // Turns top-left coordinates into centred ones with y upwards: on a 1920 × 1080 target the
    // text goes to x = 1690 + 70 − 960 = 800 and y = 540 − 20 = 520.
    console->x = position.x + 70.0f - target->size.width / 2.0f;
    console->y = target->size.height / 2.0f - (position.y + 20.0f);
    console->z = 0.0f;
  }
  return refresh(context);
}

vxk::Result<void> StageNumPanel::deactivate(AppContext&) {
  check();
  panel_image_.reset();
  return {};
}

vxk::Result<void> StageNumPanel::draw(AppContext& context, RenderTargetWeak render_target,
                                      const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (panel_image_) {
    panel_image_->transform.value =
        picture_at_top_left(position.x, position.y, 1.0f, 1.0f, panel_image_->size, target->size);
    static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void StageNumPanel::dispose() {
  check();
  panel_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
