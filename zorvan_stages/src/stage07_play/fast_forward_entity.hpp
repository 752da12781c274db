#pragma once
// FastForwardEntity: a large double chevron in the middle of the screen when the play jumps to another bar:
// pointing up and rising for a jump forward, pointing down and sinking for a jump back; it grows and fades out
// within 300 ms.
#include <optional>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

class FastForwardEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "fast_forward";
  static constexpr std::string_view kImage = "play/fast_forward.png";

  FastForwardEntity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Starts the forward mark (cancelling a backward one).
  void show_forward();
  /// Starts the backward mark (cancelling a forward one).
  void show_backward();

  /// One draw of the mark: its matrix (centred space) and opacity.
  struct MarkDraw {
    Matrix4x4 world;
    float opacity = 1.0f;
  };
  /// The draws of this frame (none, or two); clears a finished counter.
  std::vector<MarkDraw> layout();

 private:
  std::optional<Texture2D> image_;
  std::optional<Counter> forward_counter_;
  std::optional<Counter> backward_counter_;
};

}  // namespace zorvan_stages::stage07_play
