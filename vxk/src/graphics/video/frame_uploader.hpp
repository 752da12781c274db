#pragma once
// Movie frames put into textures off the frame thread. A player's uploader holds a context shared with the
// device's, current on the clip's decode thread, and a small ring of textures that thread fills: the frame
// thread then only draws a texture already filled. A texture goes back to the ring when its frame is let go,
// with a fence after its last draw when it was drawn, and is filled again only once that fence has passed.
#include <epoxy/gl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/video/video_clip.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>

namespace vxk::graphics {
class GlDevice;
class GpuTexture;
}  // namespace vxk::graphics

namespace vxk::graphics::video {

/// The textures of one uploader: a texture is either free (with the fences still to pass before it is filled
/// again) or held by one `FrameTexture`.
struct FrameRing {
  struct Slot {
    std::shared_ptr<GpuTexture> texture;
    bool free = true;
    /// Fences still standing for the texture's last fill and last draw (deleted by the next fill).
    GLsync filled = nullptr;
    GLsync drawn = nullptr;
  };

  explicit FrameRing(std::shared_ptr<GlDevice> gl);
  /// Hands the fences to the device for deletion (the textures release themselves).
  ~FrameRing();

  std::shared_ptr<GlDevice> gl;
  sync::TimedMutex mutex;
  sync::Condvar freed;
  std::vector<Slot> slots;
};

/// A movie frame's picture in a texture of its uploader's ring; the texture is not filled again while this
/// lives.
class FrameTexture {
 public:
  FrameTexture(std::shared_ptr<FrameRing> ring, std::size_t slot, std::shared_ptr<GpuTexture> texture, GLsync filled);
  /// Gives the texture back to the ring with the fences not yet passed.
  ~FrameTexture();
  FrameTexture(const FrameTexture&) = delete;
  FrameTexture& operator=(const FrameTexture&) = delete;

  const std::shared_ptr<GpuTexture>& texture() const noexcept { return texture_; }
  /// Whether the fill has reached the GPU, asked without waiting (GL thread); an error when the fence fails.
  Result<bool> filled();
  /// After the texture's last draw (GL thread): the next fill waits for the draws before this point.
  void retire();

 private:
  std::shared_ptr<FrameRing> ring_;
  std::size_t slot_;
  std::shared_ptr<GpuTexture> texture_;
  GLsync filled_;
  GLsync drawn_ = nullptr;
};

class FrameUploader {
 public:
  /// The number of textures in a ring: the frame shown, the one the decoder fills, and two more queued.
  static constexpr std::size_t kRingSize = 4;

  /// An uploader whose context the uploading thread makes at its second frame; an error where the device can
  /// share no context.
  static Result<std::shared_ptr<FrameUploader>> create(const std::shared_ptr<GlDevice>& gl);
  /// Deletes the context, which must be current on no thread by then.
  ~FrameUploader();
  FrameUploader(const FrameUploader&) = delete;
  FrameUploader& operator=(const FrameUploader&) = delete;

  /// On the uploading thread: `image` in a free texture of the ring, fenced and flushed. Waits while every
  /// texture is held, until one comes free or `cancel` is set. None when cancelled, or when this uploader has
  /// failed (logged once): the caller then hands the pixels on as they are.
  std::shared_ptr<FrameTexture> upload(const VideoImage& image, const ManualResetEvent& cancel);
  /// On the uploading thread before it ends: lets go of the context if it is current there and deletes it (the
  /// next decoding thread makes its own), and of the textures no frame holds.
  void leave_thread();
  /// Wakes an upload waiting for a free texture, so that it looks at its cancel.
  void wake();
  /// Whether an upload failed: every frame goes the frame thread's way from then on.
  bool failed() const noexcept { return failed_.load(); }

  /// Every later frame goes the frame thread's way (the frame thread found a fence failing; tests).
  void turn_off() { failed_.store(true); }

 private:
  explicit FrameUploader(std::shared_ptr<GlDevice> gl);
  /// Logs the first failure and turns the uploader off.
  void give_up(const Error& error);
  /// A free slot taken for filling (its fences passed and deleted); none when cancelled.
  std::optional<std::size_t> take_free_slot(const ManualResetEvent& cancel);

  std::shared_ptr<GlDevice> gl_;
  /// Made, used and deleted on the uploading thread (or deleted with the uploader, after that thread ended).
  void* context_ = nullptr;
  bool first_passed_ = false;
  std::shared_ptr<FrameRing> ring_;
  std::atomic<bool> failed_{false};
  /// Whether the context is current on the uploading thread (one decode thread at a time).
  std::atomic<bool> current_{false};
};

}  // namespace vxk::graphics::video
