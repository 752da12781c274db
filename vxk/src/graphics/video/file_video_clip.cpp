#include "graphics/video/file_video_clip.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"
#include "graphics/video/frame_uploader.hpp"
#include "graphics/video/movie_reader.hpp"

namespace vxk::graphics::video {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::video::media_foundation_video_clip";

Duration add_or_panic(Duration a, Duration b) {
  std::uint64_t secs = 0;
  std::uint32_t nanos = a.nanos + b.nanos;
  const std::uint64_t carry = nanos >= 1'000'000'000u ? 1 : 0;
  if (carry != 0) nanos -= 1'000'000'000u;
  if (__builtin_add_overflow(a.secs, b.secs, &secs) || __builtin_add_overflow(secs, carry, &secs)) {
    panic("overflow when adding durations");
  }
  return Duration{secs, nanos};
}

// One frame from the reader, wrapping to the start (and moving the timestamps on by one movie length) at the
// end of a looping movie. None at the end of a non-looping movie or after a failure (logged).
std::optional<VideoFrame> read_one_frame(VideoDecodeState& state) {
  bool wrapped = false;
  for (;;) {
    auto read = state.reader->read_frame();
    if (!read) return std::nullopt;  // logged by the reader
    if (auto& frame = *read) {
      frame->timestamp = add_or_panic(frame->timestamp, *state.loop_offset.read());
      return std::move(*read);
    }
    if (!*state.loop.read()) return std::nullopt;
    // A movie that ends again right after a wrap has no frame to loop over: wrapping for ever would keep
    // the task from ever seeing its cancel.
    if (wrapped) {
      log::error(kTarget, "ループ再生できるフレームがありません。");
      return std::nullopt;
    }
    wrapped = true;
    {
      auto offset = state.loop_offset.write();
      *offset = add_or_panic(*offset, *state.duration.read());
    }
    if (auto rewound = state.reader->seek(Duration{}); !rewound) {
      log::error(kTarget, "avformat_seek_file(0): {}", rewound.error().message());
      return std::nullopt;
    }
  }
}

// The uploader whose context the decoding thread took up, let go of when the thread ends.
struct UploaderUse {
  std::shared_ptr<FrameUploader> uploader;
  ~UploaderUse() {
    if (uploader) uploader->leave_thread();
  }
};

void run_decode_task(const std::shared_ptr<VideoDecodeState>& state) {
  log::info(kTarget, "ビデオデコードスレッドを開始します。");
  UploaderUse use;
  if (auto com = com_init_mta(); !com) {
    log::error(kTarget, "COM の初期化に失敗しました。{}", com.error().to_string());
    return;
  }
  state->reader->flush();

  const Duration start = *state->start_position.read();
  bool skipping = start != Duration{};
  if (skipping) {
    if (auto sought = state->reader->seek(start); !sought) {
      log::error(kTarget, "avformat_seek_file: {}", sought.error().message());
      log::error(kTarget, "ビデオデコードスレッドを終了します。");
      com_uninit();
      return;
    }
  }

  for (;;) {
    if (state->cancel.is_set()) {
      log::info(kTarget, "キャンセル通知を受信しました。");
      break;
    }
    if (!skipping) state->run_gate.wait();
    auto frame = read_one_frame(*state);
    if (!frame) break;
    // Frames between the key frame the reader went back to and the start are decoded and dropped.
    if (!skipping || frame->timestamp >= start) {
      if (frame->image) {
        if (auto uploader = *state->uploader.read(); uploader && !uploader->failed()) {
          // A frame that could not be put into a texture goes on with its pixels alone.
          frame->texture = uploader->upload(*frame->image, state->cancel);
          // In its texture the picture needs no copy in memory: the buffer goes back to the reader at once.
          if (frame->texture) frame->image.reset();
          if (use.uploader != uploader) {
            if (use.uploader) use.uploader->leave_thread();
            use.uploader = std::move(uploader);
          }
        }
        state->frames.push(std::move(*frame));
      } else {
        log::error(kTarget, "サンプルからのテクスチャの取得に失敗しました。");
      }
      state->frame_ready.set();
      skipping = false;
    }
  }
  com_uninit();
  log::info(kTarget, "ビデオデコードスレッドを終了します。");
}

}  // namespace

VideoDecodeState::VideoDecodeState(std::unique_ptr<MovieReader> r) : reader(std::move(r)) {}
VideoDecodeState::~VideoDecodeState() = default;

std::string strip_verbatim_prefix(std::string_view path) {
  if (path.starts_with(R"(\\?\UNC\)")) return std::string(R"(\\)") + std::string(path.substr(8));
  if (path.starts_with(R"(\\?\)")) return std::string(path.substr(4));
  return std::string(path);
}

MediaFoundationVideoClip::MediaFoundationVideoClip(std::unique_ptr<MovieReader> reader, SizeF size)
    : decode_state_(std::make_shared<VideoDecodeState>(std::move(reader))),
      width_(size.width),
      height_(size.height),
      spawn_(&spawn_thread) {
  *decode_state_->duration.write() = decode_state_->reader->duration();
}

Result<std::unique_ptr<MediaFoundationVideoClip>> MediaFoundationVideoClip::from_reader(
    Result<std::unique_ptr<MovieReader>> reader) {
  if (!reader) return Unexpected(std::move(reader).error());
  const SizeF size{static_cast<float>((*reader)->width()), static_cast<float>((*reader)->height())};
  return std::unique_ptr<MediaFoundationVideoClip>(new MediaFoundationVideoClip(std::move(*reader), size));
}

Result<std::unique_ptr<MediaFoundationVideoClip>> MediaFoundationVideoClip::create(std::string_view path) {
  return from_reader(MovieReader::open_file(strip_verbatim_prefix(path)));
}

Result<std::unique_ptr<MediaFoundationVideoClip>> MediaFoundationVideoClip::from_file_bytes(
    std::span<const std::uint8_t> bytes) {
  return from_reader(MovieReader::open_memory(bytes));
}

MediaFoundationVideoClip::~MediaFoundationVideoClip() {
  if (!disposed_.load()) stop_task();
}

void MediaFoundationVideoClip::check_disposed() const {
  if (disposed_.load()) panic_disposed();
}

void MediaFoundationVideoClip::set_thread_spawner(ThreadSpawner spawner) { spawn_ = std::move(spawner); }

VideoPlayState MediaFoundationVideoClip::state() {
  check_disposed();
  return *state_.read();
}

VideoPlayState MediaFoundationVideoClip::play_state() { return state(); }

Result<void> MediaFoundationVideoClip::play_from(Duration start) {
  check_disposed();
  log::info(kTarget, "ビデオの再生を開始します。[開始時刻: {}sec]", f32_text(static_cast<float>(start.as_secs_f64())));
  if (start >= *decode_state_->duration.read()) return {};

  const VideoPlayState current = *state_.read();
  if (current == VideoPlayState::Playing || current == VideoPlayState::Paused) {
    log::debug(kTarget, "再生中のデコードタスクがあるため、これを終了します。");
    stop();
    log::debug(kTarget, "再生中のデコードタスクを終了しました。");
  }

  *state_.write() = VideoPlayState::Playing;
  *decode_state_->start_position.write() = start;
  // Each playback starts its timestamps afresh: frames of a replayed looping movie are due again from `start`.
  *decode_state_->loop_offset.write() = Duration{};
  decode_state_->frames.unblock();
  decode_state_->cancel.reset();
  decode_state_->run_gate.set();
  decode_state_->frame_ready.reset();

  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto spawned = spawn_("video", [state = decode_state_, ended] {
    run_decode_task(state);
    ended->store(true);
  });
  if (!spawned) {
    log::error(kTarget, "{}", spawned.error().message());
    log::error(kTarget, "ビデオデコードスレッドの起動に失敗しました。");
    // Nothing decodes: the clip is stopped, not "playing" a movie that never comes.
    decode_state_->frames.block();
    *state_.write() = VideoPlayState::Stopped;
    return Unexpected(std::move(spawned).error().context("ビデオデコードスレッドの起動に失敗しました。"));
  }
  std::optional<DecodeTask> previous;
  {
    auto task = decode_task_.write();
    previous = std::move(*task);
    *task = DecodeTask{std::move(*spawned), std::move(ended)};
  }
  // Joined with the task's lock released: whoever asks for the clip's state meanwhile does not wait.
  if (previous && previous->thread.joinable()) vxk::join_thread(previous->thread);
  return {};
}

void MediaFoundationVideoClip::stop() {
  check_disposed();
  stop_task();
}

void MediaFoundationVideoClip::stop_task() {
  if (*state_.read() == VideoPlayState::Stopped) return;
  decode_state_->cancel.set();
  decode_state_->run_gate.set();
  decode_state_->frames.block();
  // An upload waiting for a free texture looks at the cancel at once.
  if (auto uploader = *decode_state_->uploader.read()) uploader->wake();
  // Taken out under the task's lock, joined with it released.
  std::optional<DecodeTask> taken;
  {
    auto task = decode_task_.write();
    taken = std::move(*task);
    task->reset();
  }
  if (taken) {
    if (taken->ended->load()) {
      vxk::join_thread(taken->thread);
    } else {
      log::debug(kTarget, "MediaFoundationVideoClip::stop: デコーダタスクの停止を待ちます。");
      vxk::join_thread(taken->thread);
      log::debug(kTarget, "MediaFoundationVideoClip::stop: デコーダタスクの停止が完了しました。");
    }
  }
  // The task has ended: the reader is the clip's again. A failed rewind is left for the next playback's seek.
  if (decode_state_->reader) (void)decode_state_->reader->seek(Duration{});
  *state_.write() = VideoPlayState::Stopped;
}

void MediaFoundationVideoClip::pause() {
  check_disposed();
  auto state = state_.write();
  if (*state != VideoPlayState::Playing) return;
  decode_state_->run_gate.reset();
  *state = VideoPlayState::Paused;
}

void MediaFoundationVideoClip::resume() {
  check_disposed();
  auto state = state_.write();
  if (*state != VideoPlayState::Paused) return;
  decode_state_->run_gate.set();
  *state = VideoPlayState::Playing;
}

bool MediaFoundationVideoClip::is_loop() {
  check_disposed();
  return *decode_state_->loop.read();
}

void MediaFoundationVideoClip::set_loop(bool loop) {
  check_disposed();
  *decode_state_->loop.write() = loop;
}

SizeF MediaFoundationVideoClip::size() {
  check_disposed();
  return SizeF{width_, height_};
}

Duration MediaFoundationVideoClip::duration() {
  check_disposed();
  return *decode_state_->duration.read();
}

bool MediaFoundationVideoClip::is_frame_ready() {
  check_disposed();
  return decode_state_->frame_ready.is_set();
}

bool MediaFoundationVideoClip::wait_frame_ready(Duration timeout) {
  check_disposed();
  return decode_state_->frame_ready.wait_timeout(timeout);
}

Duration MediaFoundationVideoClip::next_frame_time() {
  check_disposed();
  const auto frame = decode_state_->frames.peek();
  return frame ? frame->timestamp : kNoFrameTime;
}

std::optional<VideoFrame> MediaFoundationVideoClip::take_frame() {
  check_disposed();
  return decode_state_->frames.pop();
}

void MediaFoundationVideoClip::set_frame_uploader(std::shared_ptr<FrameUploader> uploader) {
  check_disposed();
  *decode_state_->uploader.write() = std::move(uploader);
}

bool MediaFoundationVideoClip::is_disposed() { return disposed_.load(); }

void MediaFoundationVideoClip::dispose() {
  check_disposed();
  // The decode task must not outlive the clip's use: a paused task would wait at its gate for ever.
  stop_task();
  // The decoding thread has ended: the uploader's context is current nowhere, and goes with the player's.
  decode_state_->uploader.write()->reset();
  disposed_.store(true);
}

}  // namespace vxk::graphics::video
