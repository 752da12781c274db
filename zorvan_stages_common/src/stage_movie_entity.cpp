/*
 * Plays a looping movie behind a stage. Each activation builds a new player from the built-in
 * file, draw stretches the picture over the target, and deactivate and dispose hand the player
 * over to be ended elsewhere. Without a player, draw does nothing.
 */
#include "stage_movie_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/video/file_video_clip.hpp>

namespace zorvan_stages_common {

void StageMovieEntity::release_player() {
  if (!movie_player_) return;
  // The decoding thread must end with its player: waited for on a thread of its own, since the entity's lock is
  // held here.
  vxk::graphics::video::dispose_later(std::move(*movie_player_));
  // Moving from the player leaves the optional engaged, so it must be emptied, or draw would use a
  // moved-from player.
  movie_player_.reset();
}

vxk::Result<void> StageMovieEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto graphics = context.graphics_system->read();
  std::optional<vxk::graphics::video::VideoPlayer> player;
  auto clip = vxk::graphics::video::MediaFoundationVideoClip::from_file_bytes(builtin(kMovie));
  // When the clip cannot be opened, player stays empty: activation still succeeds and the stage
  // has no movie.
  if (clip) {
    player.emplace(std::move(*clip), 1.0);
    player->set_loop(true);
    static_cast<void>(player->play(vxk::Duration{}));
  }
  release_player();
  movie_player_ = std::move(player);
  return {};
}

vxk::Result<void> StageMovieEntity::deactivate(AppContext&) {
  check();
  release_player();
  return {};
}

// The axes scale separately, so the aspect ratio is not kept: 640 by 480 on 1920 by 1080 gives 3
// and 2.25.
Matrix4x4 StageMovieEntity::stretch(SizeF video, SizeF target) {
  return Matrix4x4::scaling(target.width / video.width, target.height / video.height, 1.0f);
}

vxk::Result<void> StageMovieEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!movie_player_) return {};
  movie_player_->set_transform(stretch(movie_player_->size(), target->size));
  static_cast<void>(movie_player_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void StageMovieEntity::dispose() {
  check();
  release_player();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
