/*
 * Builds a streaming clip and serves its callers from state shared with a prefetch thread.
 * Creation tries the source-reader path, then the packet-decoder path, and both go through the
 * same launch step, which starts the thread with a path-specific body. From then on the thread
 * fills the FIFO, while reading takes samples out and advances the position under the stream's
 * lock. Seeking and disposal are requests sent to the thread, each with an event that it sets when
 * it has acted. After disposal most methods refuse to run, so dispose must be called at most once.
 */
#include "audio/file_audio_clip.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/numeric.hpp"
#include "core/panic.hpp"

namespace vxk::audio {

namespace {
constexpr std::string_view kTarget = "vxk::audio::audio_clip::file_audio_clip";
}  // namespace

// `log_target` is kept as a view, so the text it points to must outlive the clip; both paths pass
// a constant.
FileAudioClip::FileAudioClip(std::shared_ptr<PrefetchState> state, AudioClipKind kind, std::string_view log_target)
    : id_(new_audio_id()), state_(std::move(state)), kind_(kind), log_target_(log_target) {}

FileAudioClip::~FileAudioClip() {
  // dispose() does not accept a second call, hence the test first.
  if (!disposed_.load()) dispose();
}

Result<std::shared_ptr<AudioClip>> FileAudioClip::create(const FileAudioSource& source, const AudioFormat& format,
                                                         std::optional<double> tempo, std::optional<Duration> start) {
  // A failure here only leads to the second path; when both fail, their error texts are dropped
  // for the single message below.
  if (auto clip = new_media_foundation(source, format, tempo, start)) {
    log::debug(kTarget, "デコードとリサンプリングに Media Foudation を使用します。");
    return std::shared_ptr<AudioClip>(std::move(*clip));
  }
  if (auto clip = new_packet_decoder(source, format, tempo, start)) {
    log::debug(kTarget, "デコードにパケットリーダーを、リサンプリングにリサンプラーを使用します。");
    return std::shared_ptr<AudioClip>(std::move(*clip));
  }
  return fail("未対応のファイルイメージです。");
}

Result<std::shared_ptr<FileAudioClip>> FileAudioClip::launch(const FileAudioSource& source, const AudioFormat& format,
                                                             std::optional<double> tempo, std::optional<Duration> start,
                                                             std::string_view spawn_error, std::string_view log_target,
                                                             PrefetchMain main) {
  // Checked before the thread exists, because the paths divide the rate by the tempo.
  auto t = checked_tempo(tempo);
  if (!t) return fail(t.error());
  auto state = std::make_shared<PrefetchState>(format, *t);
  // The thread outlives this call, so the lambda holds its own copies of the source and start time
  // and a share of the state.
  auto started =
      start_prefetch_thread(state, spawn_error,
                            [state, source, main, begin = start.value_or(Duration{})](
                                std::shared_ptr<PrefetchInitEvent> init) { main(state, source, begin, init); });
  if (!started) return fail(started.error());
  return std::make_shared<FileAudioClip>(state, source.kind(), log_target);
}

void FileAudioClip::check_disposed() const {
  if (disposed_.load()) panic_disposed();
}

AudioClipKind FileAudioClip::kind() const {
  check_disposed();
  return kind_;
}

AudioId FileAudioClip::id() const {
  check_disposed();
  return id_;
}

AudioFormat FileAudioClip::format() const {
  check_disposed();
  // This is the delivered format, not always the requested one: a 48000 Hz target at tempo 2 is
  // published as 24000 Hz.
  return *state_->format.read();
}

Duration FileAudioClip::duration() const {
  check_disposed();
  return *state_->duration.read();
}

std::uint64_t FileAudioClip::position() const {
  check_disposed();
  return state_->stream.read()->position;
}

void FileAudioClip::seek(std::uint64_t frame) {
  check_disposed();
  // The event is shared with the request, so the thread can still set it after this wait has timed
  // out.
  auto done = std::make_shared<ManualResetEvent>(false);
  send_and_wait(*state_, {PrefetchRequest::Seek{frame, done}}, done, log_target_, "シークがタイムアウトしました。");
}

std::optional<std::uint64_t> FileAudioClip::frame_count() const {
  check_disposed();
  // A 60-second sound at tempo 2 for a 48000 Hz target lasts 30 seconds and is delivered at 24000
  // Hz: 30 × 2 × 24000 = 1440000 frames.
  const double seconds = state_->duration.read()->as_secs_f64();
  if (!(seconds > 0.0)) return std::nullopt;
  // The duration is playing time; the frames delivered are the sound's own time at the delivered rate.
  return round_sat<std::uint64_t>(seconds * state_->tempo * state_->format.read()->samples_per_sec);
}

std::uint64_t FileAudioClip::memory_bytes() const {
  // The decode-ahead limit is the upper bound and stands alone while the length is unknown; a
  // shorter sound lowers it to its own frame count.
  std::uint64_t frames = state_->decode_ahead_limit();
  const AudioFormat format = *state_->format.read();
  const double seconds = state_->duration.read()->as_secs_f64();
  if (seconds > 0.0)
    frames = std::min(frames, round_sat<std::uint64_t>(seconds * state_->tempo * format.samples_per_sec));
  return frames * std::max<std::uint64_t>(format.channels, 1) * sizeof(float);
}

void FileAudioClip::begin_seek(std::uint64_t frame) {
  check_disposed();
  auto done = std::make_shared<ManualResetEvent>(false);
  // A thread that has ended takes no request: the stream stays as it is, and nothing is pending.
  *pending_seek_.lock() = state_->send({PrefetchRequest::Seek{frame, done}}) ? done : nullptr;
}

bool FileAudioClip::seek_done() const {
  // The event done is kept (the next seek replaces it): the render thread asks, and frees nothing.
  const auto pending = pending_seek_.lock();
  // No pending event counts as done, which covers both a clip never sought and a request the
  // thread did not take.
  return !*pending || (*pending)->is_set();
}

ReadResult FileAudioClip::read(std::span<float> buffer, std::size_t length) {
  check_disposed();
  // At least 1, so that the remainder and the division below never divide by zero.
  const std::size_t channels = std::max<std::size_t>(state_->format.read()->channels, 1);
  if (length % channels != 0) panic("バグ: 転送先のサイズがチャンネル数の倍数になってないぞ！");
  auto out = read_target(buffer, length);
  // Held until the position is updated, so a seek cannot replace the samples and position between
  // the take and the addition.
  auto stream = state_->stream.write();
  auto taken = stream->fifo->take(out);
  const std::size_t frames = taken.samples / channels;
  ReadStatus status = ReadStatus::Delivered;
  // A full request is Delivered even if it empties the stream. Of 960 samples asked, 400 at the
  // end of the stream are also Delivered; Finished comes with the next read, which gets none.
  // Without the end mark, a short or empty take is an Underrun.
  if (taken.samples == length) {
    status = ReadStatus::Delivered;
  } else if (taken.samples > 0) {
    status = taken.end_of_stream ? ReadStatus::Delivered : ReadStatus::Underrun;
  } else {
    status = taken.end_of_stream ? ReadStatus::Finished : ReadStatus::Underrun;
  }
  stream->position += frames;
  return {frames, status};
}

bool FileAudioClip::is_disposed() const { return disposed_.load(); }

void FileAudioClip::dispose() {
  check_disposed();
  auto done = std::make_shared<ManualResetEvent>(false);
  send_and_wait(*state_, {PrefetchRequest::End{done}}, done, log_target_,
                "プリフェッチスレッドの終了がタイムアウトしました。");
  // Set once the wait is over, whether the thread answered or the time ran out.
  disposed_.store(true);
}

// Leaves out the disposed check, so the result can still be asked for after disposal.
bool FileAudioClip::has_failed() const { return state_->stream.read()->fifo->failed(); }

}  // namespace vxk::audio
