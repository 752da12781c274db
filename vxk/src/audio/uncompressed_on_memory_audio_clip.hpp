#pragma once
// The clip whose decoded samples all lie in memory. Any number of sources may play it at once: each seeks
// it to its own position before every read.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <vxk/src/audio/audio_clip.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

class UncompressedOnMemoryAudioClip final : public AudioClip {
 public:
  /// Takes over `samples` (interleaved, `channels` per frame, `sample_rate` Hz) and starts at `start`.
  /// 0 channels or a rate of 0 stop the program; a start beyond the samples is the error
  /// "指定された開始時刻(…秒)が、オーディオデータの長さを越えています。".
  static Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> create(std::vector<float> samples,
                                                                       std::uint16_t channels,
                                                                       std::uint32_t sample_rate,
                                                                       std::optional<Duration> start = std::nullopt);
  /// The same for 16-bit samples, kept as they are (half the memory) and read as `value / 32768`: what a
  /// 16-bit sound decodes to, to the bit.
  static Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> create_16_bit(
      std::vector<std::int16_t> samples, std::uint16_t channels, std::uint32_t sample_rate,
      std::optional<Duration> start = std::nullopt);

  /// Always `UncompressedOnMemory`, also after `dispose`.
  AudioClipKind kind() const override;
  AudioId id() const override;
  AudioFormat format() const override;
  Duration duration() const override;
  std::uint64_t position() const override;
  /// Seeking to the total frame count is allowed; beyond it stops the program (sources never ask it).
  void seek(std::uint64_t frame) override;
  std::optional<std::uint64_t> frame_count() const override;
  /// A length that is not a whole number of frames stops the program.
  ReadResult read(std::span<float> buffer, std::size_t length) override;
  /// Reads from `frame` and leaves the clip's position after what it read; a frame at or past the end reads
  /// nothing (Finished).
  ReadResult read_from(std::uint64_t frame, std::span<float> buffer, std::size_t length) override;
  bool is_disposed() const override;
  void dispose() override;
  std::uint64_t memory_bytes() const override { return memory_bytes_; }

 private:
  using Samples = std::variant<std::vector<float>, std::vector<std::int16_t>>;
  struct Data {
    Samples samples;
    std::uint64_t position = 0;
    bool disposed = false;
  };

  static Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> create_from(Samples samples, std::size_t count,
                                                                            std::uint16_t channels,
                                                                            std::uint32_t sample_rate,
                                                                            std::optional<Duration> start);
  UncompressedOnMemoryAudioClip(Samples samples, std::uint64_t frames, std::uint64_t position, AudioFormat format,
                                Duration duration);
  void check_disposed() const;
  ReadResult read_locked(Data& d, std::span<float> buffer, std::size_t length) const;

  const AudioId id_;
  const AudioFormat format_;
  const Duration duration_;
  /// Whole frames of the samples, which never change.
  const std::uint64_t frames_;
  const std::uint64_t memory_bytes_;
  PiLockEx<Data> data_;
};

}  // namespace vxk::audio
