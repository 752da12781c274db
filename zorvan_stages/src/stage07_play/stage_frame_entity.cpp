/*
 * Loads the picture named at construction on activation, draws it between a start and an end
 * marker, and releases it on deactivation or disposal.
 */
#include "stage07_play/stage_frame_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

vxk::Result<void> StageFrameEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_image_ = load_picture(context, image_);
  return {};
}

vxk::Result<void> StageFrameEntity::deactivate(AppContext&) {
  check();
  frame_image_.reset();
  return {};
}

vxk::Result<void> StageFrameEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  draw_marker("stage_frame", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // A picture that did not load skips the drawing alone, so the two markers still come as a pair.
  if (frame_image_) {
    // The identity transform keeps the picture at its own size in the middle of the target, with
    // no offset or scaling.
    frame_image_->transform.value = zorvan_stages_common::Matrix4x4::identity();
    static_cast<void>(frame_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("stage_frame", "end");
  return {};
}

void StageFrameEntity::dispose() {
  check();
  frame_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
