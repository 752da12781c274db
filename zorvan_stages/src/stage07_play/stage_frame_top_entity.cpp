/*
 * Loads the top frame picture on activation, hands it to draw_stage_frame() for each draw, and
 * releases it on deactivation or disposal.
 */
#include "stage07_play/stage_frame_top_entity.hpp"

#include "stage07_play/panel_stage_frame.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

vxk::Result<void> StageFrameTopEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_image_ = load_picture(context, kImage);
  return {};
}

vxk::Result<void> StageFrameTopEntity::deactivate(AppContext&) {
  check();
  frame_image_.reset();
  return {};
}

vxk::Result<void> StageFrameTopEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  draw_stage_frame(context, frame_image_, render_target, camera);
  return {};
}

// The picture is released first; dispose_children_and_finish() comes last because it ends the
// entity.
void StageFrameTopEntity::dispose() {
  check();
  frame_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
