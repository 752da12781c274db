#pragma once
// A clip that streams one sound file as interleaved 32-bit float in the format its creator asks for. Its
// prefetch thread decodes a few seconds ahead into a sample FIFO (never the whole of a long sound); `read`
// only takes samples out of memory. Two decoder
// paths build it: the source reader, which decodes and resamples, and the packet reader with a resampler.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <vxk/src/audio/audio_clip.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/file_audio_source.hpp>
#include <vxk/src/audio/prefetch.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/pi_mutex.hpp>
#include <vxk/src/core/numeric.hpp>

namespace vxk::audio {

class FileAudioClip final : public AudioClip {
 public:
  /// The source reader path first, the packet reader second; fails with "未対応のファイルイメージです。"
  /// when neither reads the file. The tempo must be finite and greater than 0.
  static Result<std::shared_ptr<AudioClip>> create(const FileAudioSource& source, const AudioFormat& format,
                                                   std::optional<double> tempo, std::optional<Duration> start);

  /// The path whose reader decodes and resamples to the target format (rate ÷ tempo).
  static Result<std::shared_ptr<FileAudioClip>> new_media_foundation(const FileAudioSource& source,
                                                                     const AudioFormat& format,
                                                                     std::optional<double> tempo,
                                                                     std::optional<Duration> start);

  /// The path that decodes with the packet reader and converts with the resampler and the channel-mix table.
  static Result<std::shared_ptr<FileAudioClip>> new_packet_decoder(const FileAudioSource& source,
                                                                   const AudioFormat& format,
                                                                   std::optional<double> tempo,
                                                                   std::optional<Duration> start);

  /// The body of a prefetch thread: state, source, start (playing time) and the initialisation event.
  using PrefetchMain = void (*)(const std::shared_ptr<PrefetchState>&, const FileAudioSource&, Duration,
                                const std::shared_ptr<PrefetchInitEvent>&);
  /// What both paths do to build a clip: check the tempo, start the prefetch thread running `main` and wait
  /// for it; `spawn_error` names a thread that cannot be started.
  static Result<std::shared_ptr<FileAudioClip>> launch(const FileAudioSource& source, const AudioFormat& format,
                                                       std::optional<double> tempo, std::optional<Duration> start,
                                                       std::string_view spawn_error, std::string_view log_target,
                                                       PrefetchMain main);

  /// Disposes the clip first when nobody did (this waits up to 6 seconds for the prefetch thread).
  ~FileAudioClip() override;

  AudioClipKind kind() const override;
  AudioId id() const override;
  AudioFormat format() const override;
  Duration duration() const override;
  std::uint64_t position() const override;
  /// Asks the prefetch thread to restart at `frame` and waits at most 6 seconds. Once the thread has ended
  /// the stream stays as it is.
  void seek(std::uint64_t frame) override;
  /// From the length the file's header gives; unknown while that is 0.
  std::optional<std::uint64_t> frame_count() const override;
  /// Asks the prefetch thread to restart at `frame` without waiting for it.
  void begin_seek(std::uint64_t frame) override;
  /// True once the prefetch thread has acted on the last `begin_seek` (or has ended).
  bool seek_done() const override;
  ReadResult read(std::span<float> buffer, std::size_t length) override;
  bool is_disposed() const override;
  /// Ends the prefetch thread (waiting at most 6 seconds); completes also when the thread has ended.
  void dispose() override;
  /// What the prefetch thread decodes ahead at most (`PrefetchState::kDecodeAhead`, or the whole of a
  /// shorter sound).
  std::uint64_t memory_bytes() const override;

  /// True once the stream ended because its decoder failed or its prefetch thread ended early.
  bool has_failed() const;

  FileAudioClip(std::shared_ptr<PrefetchState> state, AudioClipKind kind, std::string_view log_target);

 private:
  void check_disposed() const;

  const AudioId id_;
  const std::shared_ptr<PrefetchState> state_;
  const AudioClipKind kind_;
  const std::string_view log_target_;
  /// The acknowledgement of the last seek begun; none once it has come.
  mutable PiLockEx<std::shared_ptr<ManualResetEvent>> pending_seek_;
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk::audio
