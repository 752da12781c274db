#pragma once
// The drawing both stage frames share: the picture at its own size, centred on the render target, between
// the two "stage_frame" draw markers.
#include <optional>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>

namespace zorvan_stages::stage07_play::panel_form {

void draw_stage_frame(AppContext& context, std::optional<Texture2D>& frame, const RenderTargetWeak& render_target,
                      const std::optional<Camera>& camera);

}  // namespace zorvan_stages::stage07_play::panel_form
