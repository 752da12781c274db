#pragma once
// VideoPlayer: shows a movie. It owns one clip, keeps its own playback clock (scaled by the playing speed)
// and in each draw shows the newest decoded frame that is due at that clock. At its first draw it gives the
// clip an uploader, so that frames reach their textures on the decoding thread; frames that come as pixels
// alone (no shared context, a failed upload) are uploaded by the draw as before.
#include <memory>
#include <optional>
#include <source_location>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/graphics/video/video_clip.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/system_timer.hpp>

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

  /// Whether the frame on screen was filled by the decoding thread (tests).
  bool shows_uploaded_frame() const noexcept { return shown_ != nullptr; }
  /// Makes the uploader fail from now on, or keeps one from being made (tests).
  void fail_uploads_for_test();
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
  /// Shows the frame taken last once its texture is filled (the one before stays until then).
  void show_taken(const RwLockEx<GraphicsSystem>& graphics);
  /// Gives the clip an uploader on the first draw (GL thread).
  void start_uploads(const RwLockEx<GraphicsSystem>& graphics);
  /// The texture the decoding thread filled is let go of after the draws made so far.
  void retire_shown();

  timer::SystemTimer clock_;
  Transform transform_;
  /// Declared before the clip: the clip ends its decoding thread before the uploader's context goes.
  std::shared_ptr<FrameUploader> uploader_;
  bool uploads_tried_ = false;
  std::unique_ptr<VideoClip> clip_;
  /// Filled here from frames that come as pixels.
  std::optional<Texture2D> texture_;
  /// Over the texture of `shown_`.
  std::optional<Texture2D> uploaded_texture_;
  /// The frame on screen when the decoding thread filled its texture.
  std::shared_ptr<FrameTexture> shown_;
  /// Taken as due, its texture not yet filled.
  std::optional<VideoFrame> taken_;
  std::optional<VideoFrame> sample_;
  double speed_ = 1.0;
  float opacity_ = 1.0f;
  bool disposed_ = false;
};

/// Stops and disposes `player` on a thread of its own, which waits for its clip's decoding to end; for an owner
/// that may hold a lock guard (an entity letting go of its movie). The thread is handed to `vxk::join_later`.
void dispose_later(VideoPlayer player);

}  // namespace vxk::graphics::video
