#pragma once
// BackgroundMovieEntity: every movie of the chart that is playing or paused, over the whole screen behind the
// lanes: filling it, or as a three-quarter picture over a faint full-screen copy.
#include <optional>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class BackgroundMovieEntity final : public PlayScreenEntity {
 public:
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
};

}  // namespace zorvan_stages::stage07_play
