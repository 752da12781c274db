/*
 * Draws the given stage frame picture between a start and an end marker; both markers are issued
 * even when there is no picture.
 */
#include "stage07_play/panel_stage_frame.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage07_play::panel_form {

using namespace zorvan_stages_common;

void draw_stage_frame(AppContext& context, std::optional<Texture2D>& frame, const RenderTargetWeak& render_target,
                      const std::optional<Camera>& camera) {
  draw_marker("stage_frame", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (frame) {
    // Clears any placement left on the picture, so it is drawn unscaled and unshifted.
    frame->transform.value = Matrix4x4::identity();
    static_cast<void>(frame->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("stage_frame", "end");
}

}  // namespace zorvan_stages::stage07_play::panel_form
