#pragma once
// StageMovieEntity: the menu stages' background movie, played from its start in an endless loop on every
// activation and stretched over the whole target.
#include <optional>
#include <string_view>

#include <vxk/src/graphics/video/video_player.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class StageMovieEntity final : public Widget {
 public:
  static constexpr std::string_view kMovie = "common/stage_movie.mp4";

  StageMovieEntity() = default;

  /// Opens the movie and starts it looping from 0; a player still held is stopped and disposed first.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The player's transform for a `video`-sized movie on a `target`-sized target.
  static Matrix4x4 stretch(SizeF video, SizeF target);

  const std::optional<vxk::graphics::video::VideoPlayer>& movie_player() const { return movie_player_; }

 private:
  void release_player();

  std::optional<vxk::graphics::video::VideoPlayer> movie_player_;
};

}  // namespace zorvan_stages_common
