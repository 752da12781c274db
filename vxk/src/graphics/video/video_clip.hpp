#pragma once
// The operations every movie clip offers to the video player, and the frames it hands over.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/device.hpp>

namespace vxk::graphics::video {

class FrameTexture;
class FrameUploader;

enum class VideoPlayState : std::uint8_t { Stopped = 0, Playing = 1, Paused = 2 };

/// One decoded picture: premultiplied BGRA pixels, top row first.
struct VideoImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;
  /// Every alpha is 255 (the movie has no alpha): the upload need not look for transparent parts.
  bool opaque = false;
};

/// A decoded frame as it sits in a clip's queue; copies share the picture.
struct VideoFrame {
  std::shared_ptr<const VideoImage> image;
  /// From the start of the movie, plus one movie length for every loop wrap.
  Duration timestamp;
  /// The picture already in a texture, filled by the decoding thread (none: only `image` has it).
  std::shared_ptr<FrameTexture> texture;
};

/// The frame time that means "no frame is queued".
inline constexpr Duration kNoFrameTime{std::numeric_limits<std::uint64_t>::max(), 999'999'999};

class VideoClip {
 public:
  virtual ~VideoClip() = default;

  virtual VideoPlayState state() = 0;
  /// Starts decoding at `start` (from the start of the movie); a start at or beyond the end changes nothing.
  /// A running playback is stopped first. An error when the decode thread cannot start (the clip stays
  /// stopped).
  virtual Result<void> play_from(Duration start) = 0;
  /// `play_from` the start; `replay` and `restart` are the same operation.
  Result<void> play() { return play_from(Duration{}); }
  Result<void> replay() { return play_from(Duration{}); }
  Result<void> restart() { return play_from(Duration{}); }
  /// Ends the decoding and rewinds.
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool is_loop() = 0;
  /// Takes effect at the next end of the movie.
  virtual void set_loop(bool loop) = 0;
  /// The output frame size in pixels.
  virtual SizeF size() = 0;
  virtual Duration duration() = 0;
  virtual VideoPlayState play_state() = 0;
  /// Whether a frame has been handed over since the last `play_from`.
  virtual bool is_frame_ready() = 0;
  virtual bool wait_frame_ready(Duration timeout) = 0;
  /// The timestamp of the oldest queued frame, or kNoFrameTime.
  virtual Duration next_frame_time() = 0;
  /// Removes the oldest queued frame, waiting while none is queued; none once decoding was stopped.
  virtual std::optional<VideoFrame> take_frame() = 0;
  /// Hands the clip an uploader whose context its decoding thread takes up to put each frame into a texture
  /// (none: no more). A clip that cannot hands over pixels only.
  virtual void set_frame_uploader(std::shared_ptr<FrameUploader> uploader) { static_cast<void>(uploader); }
  virtual bool is_disposed() = 0;
  /// Ends the clip's use (and its decoding). Any later operation but `is_disposed` stops the program.
  virtual void dispose() = 0;
};

}  // namespace vxk::graphics::video
