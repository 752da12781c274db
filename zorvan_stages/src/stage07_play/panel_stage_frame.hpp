#pragma once
// The drawing both stage frames share: the picture at its own size, centred on the render target, between
// the two "stage_frame" draw markers.
#include <optional>

#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::stage07_play::panel_form {

void draw_stage_frame(zorvan_stages_common::AppContext& context, std::optional<zorvan_stages_common::Texture2D>& frame,
                      const zorvan_stages_common::RenderTargetWeak& render_target,
                      const std::optional<zorvan_stages_common::Camera>& camera);

}  // namespace zorvan_stages::stage07_play::panel_form
