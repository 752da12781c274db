/*
 * Draws the chart's running or paused movies in the configured style, and nothing when the mode is
 * Off. Each draw walks the players of the play information's movie manager, fits each to the
 * target and draws it once or twice, holding the play information, configuration and manager locks
 * until the loop ends.
 */
#include "stage07_play/background_movie_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>

#include "stage07_play/movie_fit.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

using vxk::graphics::video::VideoPlayState;
using zorvan_core::stored::config::BackgroundMovieType;

vxk::Result<void> BackgroundMovieEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  draw_marker("background_movie", "start");
  const BackgroundMovieType mode = context.config->read()->BackgroundMovie;
  if (mode != BackgroundMovieType::Off) {
    const auto target = vxk::upgrade_weak_or_panic(render_target);
    const auto play_info = context.play_info->read();
    const auto config = context.config->read();
    // A write lock, since drawing changes each player's transform and opacity.
    auto avi = parts_of(*play_info).avi_manager.write();
    for (auto& [id, movie] : avi->movies()) {
      auto* player = movie.player();
      if (!player) continue;
      const auto state = player->play_state();
      if (state != VideoPlayState::Playing && state != VideoPlayState::Paused) continue;
      const auto [sx, sy] = fit_scale(player->size(), target->size, config->BackgroundMovieFill);
      // Sets both transform and opacity on every call, because the same player may be drawn twice
      // in a frame with different values.
      const auto show = [&](float scale, float opacity) {
        player->set_transform(Matrix4x4::scaling(sx * scale, sy * scale, scale));
        player->set_opacity(opacity);
        static_cast<void>(player->draw(*context.graphics_system, target.get(), camera_of(camera)));
      };
      if (mode == BackgroundMovieType::Full) {
        show(1.0f, 1.0f);
      } else {
        // The faint copy goes first so that the opaque three-quarter picture lies over it.
        show(1.0f, 0.2f);
        show(0.75f, 1.0f);
      }
    }
  }
  draw_marker("background_movie", "end");
  return {};
}

}  // namespace zorvan_stages::stage07_play
