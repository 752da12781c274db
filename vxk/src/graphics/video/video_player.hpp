#pragma once
// VideoPlayer: shows a movie. It owns one clip, keeps its own playback clock (scaled by the playing speed)
// and in each draw shows the newest decoded frame that is due at that clock.
#include <memory>
#include <optional>
#include <source_location>

#include <vxk/core/error.hpp>
#include <vxk/core/numeric.hpp>
#include <vxk/graphics/texture2d.hpp>
#include <vxk/graphics/video/video_clip.hpp>
#include <vxk/sync/rw_lock_ex.hpp>
#include <vxk/timer/system_timer.hpp>

namespace vxk::graphics {
class GraphicsSystem;
class RenderTargetTexture2D;
}  // namespace vxk::graphics

namespace vxk::graphics::video {

class VideoPlayer {
 public:
  /// A player with a running clock; `speed` is kept within 0.01 ..= 10.0.
  VideoPlayer(std::unique_ptr<VideoClip> clip, double speed,
              timer::TimeSource time_source = &timer::PerformanceCounter::now);

  /// Sets the clock to `position` and starts the clip at position × speed of the movie.
  Result<void> play(Duration position);
  /// Stops the clip; the clock is not touched.
  void stop();
  /// Pauses the clock (pauses nest) and the clip.
  void pause();
  void resume();
  VideoPlayState play_state();
  bool is_frame_ready();
  void set_loop(bool loop);
  /// Kept within 0.0 ..= 1.0.
  void set_opacity(float opacity);
  void set_transform(const Matrix4x4& matrix);
  SizeF size();

  /// Shows the newest frame that is due (older due frames are dropped unseen) with the player's transform and
  /// opacity; the last shown frame stays while none is due. Nothing once the clip is stopped.
  Result<void> draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target = nullptr,
                    const Camera* camera = nullptr, std::source_location where = std::source_location::current());

  /// The newest frame due at the clock, taking it and the older due frames from the clip; none when the clip
  /// is stopped or no frame is due yet.
  std::optional<VideoFrame> take_due_frame();

  /// Ends the player's use and its clip's (which ends the clip's decoding).
  void dispose();
  bool is_disposed() const noexcept { return disposed_; }

  double speed() const noexcept { return speed_; }
  float opacity() const noexcept { return opacity_; }
  const Transform& transform() const noexcept { return transform_; }
  /// The frame on screen (none before the first due frame).
  const std::optional<VideoFrame>& current_frame() const noexcept { return sample_; }

 private:
  void check_disposed() const;
  /// Shows `frame` from now on; without a texture until the next frame when it cannot be made.
  void show(VideoFrame frame, const RwLockEx<GraphicsSystem>& graphics);

  timer::SystemTimer clock_;
  Transform transform_;
  std::unique_ptr<VideoClip> clip_;
  std::optional<Texture2D> texture_;
  std::optional<VideoFrame> sample_;
  double speed_ = 1.0;
  float opacity_ = 1.0f;
  bool disposed_ = false;
};

}  // namespace vxk::graphics::video
