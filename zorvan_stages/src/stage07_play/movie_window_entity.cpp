/*
 * Draws the frame picture and, over it, the chart's movies that are playing or paused, all centred
 * in the same box. The entity owns just the frame; players belong to the movie manager, whose
 * write lock is held along with the play information's read lock until draw returns.
 */
#include "stage07_play/movie_window_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>

#include "stage07_play/movie_fit.hpp"
#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

using vxk::graphics::video::VideoPlayState;

vxk::Result<void> MovieWindowEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_image_ = load_picture(context, kImage);
  return {};
}

vxk::Result<void> MovieWindowEntity::deactivate(AppContext&) {
  check();
  frame_image_.reset();
  return {};
}

vxk::Result<void> MovieWindowEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF screen = target->size;
  const auto play_info = context.play_info->read();
  // Drawing a movie advances its player: the manager is taken for writing.
  auto avi = parts_of(*play_info).avi_manager.write();
  // A missing frame picture does not keep the movies from being drawn.
  if (frame_image_) {
    // A chart without movies shows no frame.
    if (!avi->movies().empty()) {
      frame_image_->transform.value =
          picture_at_top_left(kFrameTopLeft.x, kFrameTopLeft.y, 1.0f, 1.0f, frame_image_->size, screen);
      static_cast<void>(frame_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
    }
  }
  for (auto& [id, movie] : avi->movies()) {
    auto* player = movie.player();
    // A movie without a player is skipped and the rest are still drawn.
    if (!player) continue;
    const auto state = player->play_state();
    if (state != VideoPlayState::Playing && state != VideoPlayState::Paused) continue;
    const auto fill = context.config->read()->BackgroundMovieFill;
    // A 640 × 480 movie gives 0.672 across and 0.504 down; unless the fill is Stretch, both become
    // 0.504, so the movie is about 323 × 242 with some 54 pixels free at each side.
    const auto [sx, sy] = fit_scale(player->size(), kMovieBox, fill);
    player->set_transform(sprite_at(kMovieCentre.x, kMovieCentre.y, sx, sy, screen));
    static_cast<void>(player->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void MovieWindowEntity::dispose() {
  check();
  frame_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
