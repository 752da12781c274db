/*
 * Runs a clip against a clock and puts its frames on screen. Each draw takes the newest due frame
 * into `taken_`, and from there it goes one of two ways: a texture filled elsewhere moves to
 * `shown_` and is drawn through `uploaded_texture_`, while plain pixels are written into
 * `texture_`. A set `shown_` decides which of the two textures is drawn. Public operations other
 * than plain getters first check that the player is not disposed, since disposal is final.
 */
#include "graphics/video/video_player.hpp"

#include <cmath>
#include <span>
#include <utility>

#include "core/join_later.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "core/panic.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/video/frame_uploader.hpp"

namespace vxk::graphics::video {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::video::video_player";

}  // namespace

// A NaN speed becomes 0.01, because fmax returns its other argument; a speed of 0 is raised to
// 0.01 too, so the clock always moves the movie forward.
VideoPlayer::VideoPlayer(std::unique_ptr<VideoClip> clip, double speed, timer::TimeSource time_source)
    : clock_(std::move(time_source)), clip_(std::move(clip)), speed_(std::fmin(std::fmax(speed, 0.01), 10.0)) {}

void VideoPlayer::check_disposed() const {
  if (disposed_) panic_disposed();
}

Result<void> VideoPlayer::play(Duration position) {
  check_disposed();
  const double seconds = position.as_secs_f64();
  clock_.reset_to(seconds);
  // Clock time times speed is movie time. At speed 1.5, position 2 s starts the clip at 3 s, and a
  // frame stamped 3.3 s falls due when the clock reads 2.2 s.
  const double movie_seconds = seconds * speed_;
  return clip_->play_from(Duration::from_secs_f64(movie_seconds > 0.0 ? movie_seconds : 0.0));
}

void VideoPlayer::stop() {
  check_disposed();
  clip_->stop();
}

void VideoPlayer::pause() {
  check_disposed();
  clock_.pause();
  clip_->pause();
}

void VideoPlayer::resume() {
  check_disposed();
  clock_.resume();
  clip_->resume();
}

VideoPlayState VideoPlayer::play_state() {
  check_disposed();
  return clip_->play_state();
}

bool VideoPlayer::is_frame_ready() {
  check_disposed();
  return clip_->is_frame_ready();
}

void VideoPlayer::set_loop(bool loop) {
  check_disposed();
  clip_->set_loop(loop);
}

void VideoPlayer::set_opacity(float opacity) {
  check_disposed();
  // NaN ends up as 0, fully transparent.
  opacity_ = std::fmin(std::fmax(opacity, 0.0f), 1.0f);
}

void VideoPlayer::set_transform(const Matrix4x4& matrix) {
  check_disposed();
  transform_.value = matrix;
}

SizeF VideoPlayer::size() {
  check_disposed();
  return clip_->size();
}

std::optional<VideoFrame> VideoPlayer::take_due_frame() {
  check_disposed();
  if (clip_->play_state() == VideoPlayState::Stopped) return std::nullopt;
  const Duration next = clip_->next_frame_time();
  // A frame stamped exactly at the current movie time counts as due. Returning here while nothing
  // is queued also keeps the draw from waiting inside `take_frame`.
  if (next == kNoFrameTime || clock_.elapsed() * speed_ < next.as_secs_f64()) return std::nullopt;
  // With movie time 2.0 and frames queued at 1.9, 1.95 and 2.1, the first pass drops 1.9 because
  // 1.95 is due as well, and the second returns 1.95 because 2.1 is not.
  for (;;) {
    const double t = clock_.elapsed();
    auto frame = clip_->take_frame();
    const Duration following = clip_->next_frame_time();
    // The following frame is due as well: this one is dropped unseen.
    if (following == kNoFrameTime || t * speed_ < following.as_secs_f64()) return frame;
  }
}

void VideoPlayer::show(VideoFrame frame, const RwLockEx<GraphicsSystem>& graphics) {
  // `draw` prefers `shown_`, so it has to be empty before the pixels in `texture_` can appear.
  retire_shown();
  frame.texture.reset();
  const VideoImage& image = *frame.image;
  // `image` stays valid after this move, as `sample_` now shares ownership of the picture.
  sample_ = std::move(frame);
  // Frames of one movie share a size: the texture is refilled in place, and made anew only when needed.
  if (texture_ && texture_->size == SizeF{static_cast<float>(image.width), static_cast<float>(image.height)}) {
    if (texture_->write_pixels(image.pixels, image.stride, image.opaque)) return;
  }
  auto made = Texture2D::from_pixels(graphics, image.width, image.height, image.pixels, image.stride);
  if (made) {
    texture_ = std::move(*made);
  } else {
    texture_.reset();
  }
}

void VideoPlayer::retire_shown() {
  if (!shown_) return;
  shown_->retire();
  shown_.reset();
}

void VideoPlayer::show_taken(const RwLockEx<GraphicsSystem>& graphics) {
  if (taken_->texture) {
    // Three outcomes: filled, not filled yet, or an error. Only the error goes on to the pixel
    // path below.
    auto filled = taken_->texture->filled();
    if (filled && !*filled) return;  // late: the frame before stays on screen
    if (filled) {
      retire_shown();
      // Taking the texture out leaves `sample_` without it, so `shown_` alone decides when it is
      // retired.
      shown_ = std::exchange(taken_->texture, nullptr);
      const auto& texture = shown_->texture();
      // The wrapper outlives the frames: later ones only swap the texture and view inside it.
      if (uploaded_texture_) {
        uploaded_texture_->texture = texture;
        uploaded_texture_->view = std::make_shared<ShaderResourceView>(texture);
      } else {
        uploaded_texture_ =
            Texture2D::from_texture(*graphics.read(), texture, std::make_shared<ShaderResourceView>(texture));
      }
      uploaded_texture_->size = {static_cast<float>(texture->desc().width), static_cast<float>(texture->desc().height)};
      sample_ = std::move(*taken_);
      taken_.reset();
      // The frames that came as pixels before the uploader started are over: their texture goes.
      texture_.reset();
      return;
    }
    if (uploader_) uploader_->turn_off();
    log::error(kTarget, "ムービーのフレームを描画スレッドで転送します。{}", filled.error());
  }
  // A frame whose texture failed has no pixels left to upload here: the one before stays on screen.
  if (taken_->image) show(std::move(*taken_), graphics);
  taken_.reset();
}

void VideoPlayer::start_uploads(const RwLockEx<GraphicsSystem>& graphics) {
  if (uploads_tried_) return;
  // Set before the attempt, so a failure is not retried on every draw.
  uploads_tried_ = true;
  std::shared_ptr<GlDevice> gl = graphics.read()->gl();
  if (!gl || !gl->on_gl_thread()) return;
  auto made = FrameUploader::create(gl);
  if (!made) {
    static std::atomic<bool> logged{false};
    // The flag is shared by all players, so the message is logged once per process.
    if (!logged.exchange(true)) log::error(kTarget, "ムービーのフレームを描画スレッドで転送します。{}", made.error());
    return;
  }
  uploader_ = std::move(*made);
  clip_->set_frame_uploader(uploader_);
}

void VideoPlayer::fail_uploads_for_test() {
  uploads_tried_ = true;
  if (uploader_) uploader_->turn_off();
}

Result<void> VideoPlayer::draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target,
                               const Camera* camera, std::source_location where) {
  check_disposed();
  if (clip_->play_state() == VideoPlayState::Stopped) return {};
  start_uploads(graphics);
  // A newer due frame takes the place of one whose texture is not filled yet.
  if (auto frame = take_due_frame()) taken_ = std::move(*frame);
  if (taken_) show_taken(graphics);
  // `uploaded_texture_` is kept after its frame is retired, so `shown_` and not the wrapper tells
  // whether it is current.
  Texture2D* texture = shown_ ? &*uploaded_texture_ : texture_ ? &*texture_ : nullptr;
  if (!texture) return {};
  texture->transform.value = transform_.matrix();
  texture->opacity = opacity_;
  const TextureDrawParam whole{};
  return texture->draw_batch(std::span(&whole, 1), graphics, target, camera, where);
}

void VideoPlayer::dispose() {
  check_disposed();
  // The clip goes first, as its decoding may still be filling textures held below.
  clip_->dispose();
  // Nothing fills the textures any more: they go without a fence.
  shown_.reset();
  taken_.reset();
  sample_.reset();
  texture_.reset();
  uploaded_texture_.reset();
  uploader_.reset();
  disposed_ = true;
}

void dispose_later(VideoPlayer player) {
  // Shared ownership lets the closure be copied into the thread while this copy remains for the
  // fallback. A player that is already disposed must not be passed, since `stop` checks for that.
  auto owned = std::make_shared<VideoPlayer>(std::move(player));
  const auto release = [owned] {
    owned->stop();
    owned->dispose();
  };
  auto thread = spawn_thread("movie_release", release);
  if (!thread) {
    // Without a thread the release runs here, and the caller waits for it.
    release();
    return;
  }
  join_later(std::move(*thread));
}

}  // namespace vxk::graphics::video
