#pragma once
// MediaFoundationVideoClip: a movie (file or bytes in memory) decoded by one background task per playback on
// a thread named "video", which hands the frames to the drawing side through a queue of three frames.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/video/video_clip.hpp>
#include <vxk/src/sync/blockable_queue.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics::video {

class MovieReader;

/// What a clip and its decode task share.
struct VideoDecodeState {
  explicit VideoDecodeState(std::unique_ptr<MovieReader> reader);
  ~VideoDecodeState();

  /// Set after each frame the task hands over.
  ManualResetEvent frame_ready{false};
  /// The task waits on it before each read while not skipping; reset by pause.
  ManualResetEvent run_gate{false};
  /// Set by stop.
  ManualResetEvent cancel{false};
  RwLockEx<bool> loop{false};
  /// Used by the running task, and by the clip only while no task runs.
  std::unique_ptr<MovieReader> reader;
  RwLockEx<Duration> duration;
  /// Where the current playback starts.
  RwLockEx<Duration> start_position;
  /// Grows by one movie length at every wrap of a looping playback.
  RwLockEx<Duration> loop_offset;
  BlockableQueue<VideoFrame> frames{3};
  /// Puts each frame into a texture on the decoding thread, when the player gave one.
  RwLockEx<std::shared_ptr<FrameUploader>> uploader;
};

class MediaFoundationVideoClip final : public VideoClip {
 public:
  /// Starts a thread named "video" running `body`; an error when the system cannot start one.
  using ThreadSpawner = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;

  /// Opens a movie file. Failures are logged and returned.
  static Result<std::unique_ptr<MediaFoundationVideoClip>> create(std::string_view path);
  /// Opens a movie held in memory; the bytes are read in place and must stay valid for the clip's life.
  static Result<std::unique_ptr<MediaFoundationVideoClip>> from_file_bytes(std::span<const std::uint8_t> bytes);

  /// Stops a decode task that is still running (the task never outlives its clip).
  ~MediaFoundationVideoClip() override;

  VideoPlayState state() override;
  Result<void> play_from(Duration start) override;
  void stop() override;
  void pause() override;
  void resume() override;
  bool is_loop() override;
  void set_loop(bool loop) override;
  SizeF size() override;
  Duration duration() override;
  VideoPlayState play_state() override;
  bool is_frame_ready() override;
  bool wait_frame_ready(Duration timeout) override;
  Duration next_frame_time() override;
  std::optional<VideoFrame> take_frame() override;
  void set_frame_uploader(std::shared_ptr<FrameUploader> uploader) override;
  bool is_disposed() override;
  void dispose() override;

  /// Replaces how decode threads are started (tests make it fail).
  void set_thread_spawner(ThreadSpawner spawner);

 private:
  struct DecodeTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  MediaFoundationVideoClip(std::unique_ptr<MovieReader> reader, SizeF size);
  static Result<std::unique_ptr<MediaFoundationVideoClip>> from_reader(Result<std::unique_ptr<MovieReader>> reader);
  void check_disposed() const;
  void stop_task();

  std::shared_ptr<VideoDecodeState> decode_state_;
  float width_ = 0.0f;
  float height_ = 0.0f;
  RwLockEx<VideoPlayState> state_{VideoPlayState::Stopped};
  RwLockEx<std::optional<DecodeTask>> decode_task_;
  ThreadSpawner spawn_;
  std::atomic<bool> disposed_{false};
};

/// A path without the Windows verbatim prefixes: "\\?\UNC\server\share" → "\\server\share", "\\?\C:\x" → "C:\x".
std::string strip_verbatim_prefix(std::string_view path);

}  // namespace vxk::graphics::video
