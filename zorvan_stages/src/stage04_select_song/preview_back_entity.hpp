#pragma once
// PreviewBackEntity: the ring swinging slowly to and fro behind the preview picture, on a 42-second storyboard
// that replays itself, and two clusters of speakers beside it.
#include <memory>
#include <optional>

#include <vxk/src/animation/animation.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class PreviewBackEntity final : public Widget {
 public:
  /// Seconds divided by the entity's animation speed.
  double scaled_duration(double seconds) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The ring's world matrix for angle `a` (counter-clockwise on screen for a positive angle).
  static Matrix4x4 ring_world(float a, SizeF target);
  /// The current swing angle; none before activation.
  std::optional<double> angle() const;

 private:
  struct Swing {
    std::shared_ptr<vxk::animation::Storyboard> storyboard;
    std::shared_ptr<vxk::animation::AnimationVariable> variable;
  };
  std::optional<Texture2D> ring_image_;
  std::optional<Texture2D> right_speakers_image_;
  std::optional<Texture2D> left_speakers_image_;
  std::optional<Swing> swing_;
};

}  // namespace zorvan_stages::select_song
