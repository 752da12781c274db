#pragma once
// MovieWindowEntity: a framed 430 × 242 window in the lower right of the play screen that shows every movie
// of the chart that is playing or paused (the play stage starts and stops them).
#include <optional>
#include <string_view>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class MovieWindowEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/movie_frame.png";
  static constexpr PointF kFrameTopLeft{1452.0f, 503.0f};
  static constexpr PointF kMovieCentre{1673.0f, 647.0f};
  static constexpr SizeF kMovieBox{430.0f, 242.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> frame_image_;
};

}  // namespace zorvan_stages::stage07_play
