#pragma once
// The program's one sound output: the "wasapi" render thread mixes every playing source through the master
// mixer, applies the master gain and pan, converts to the device's sample format and hands the result to
// the device once per period. Other threads reach the thread only through its request queue (clock time,
// padding).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <vxk/audio/audio_client.hpp>
#include <vxk/audio/audio_format.hpp>
#include <vxk/audio/audio_source.hpp>
#include <vxk/core/error.hpp>
#include <vxk/core/numeric.hpp>
#include <vxk/sync/manual_reset_event.hpp>
#include <vxk/sync/rw_lock_ex.hpp>

namespace vxk::audio {

/// What the audio timer reads: the audio clock in seconds.
class AudioClockSource {
 public:
  virtual ~AudioClockSource() = default;
  virtual double current_time() = 0;
};

/// The master mixer's holder: empty until the render thread has put the mixer in.
using MasterMixerHolder = RwLockEx<std::optional<AudioMixer>>;

/// Writes mixed samples into a device buffer of `format` (float copied; PCM 8/16/24/32 converted, valid bits
/// at the most significant end of the container). Returns false and writes nothing for a layout without a
/// conversion: that buffer is released as silence.
bool write_device_samples(const AudioFormat& format, std::span<const float> samples, std::span<std::byte> out);

/// The render thread's reading of the device clock: a position seen again is advanced by the device-counter
/// time since it was first seen; a new position is taken as it is and becomes the reference.
class ClockReader {
 public:
  /// `device_counter` in 100-nanosecond units; returns seconds.
  double read(std::uint64_t position, std::uint64_t device_counter, std::uint64_t frequency) noexcept;

 private:
  std::uint64_t last_position_ = UINT64_MAX;
  std::uint64_t last_counter_ = UINT64_MAX;
};

class AudioSystem final : public AudioClockSource {
 public:
  /// Starts the render thread and returns once the device runs. A render thread that does not report within
  /// 6 seconds (no usable output device) stops the program.
  static Result<std::shared_ptr<AudioSystem>> create();

  ~AudioSystem() override;

  /// The holder of the master mixer; callers lock it to set the master gain.
  std::shared_ptr<MasterMixerHolder> master_mixer() const;
  /// The format every played sound must be delivered in (the device's channels and rate, 32-bit float).
  AudioFormat mix_format() const;
  /// The device's played position in seconds, at the moment of return.
  double current_time() override;
  /// The device's padding at the last buffer event, in seconds.
  double output_latency();

  /// Seeks `source` to `start` (frame rounded at its rate; frame 0 when absent) and adds it to the master
  /// mixer, replacing an entry of the same id.
  Result<void> play_source(std::shared_ptr<AudioSource> source, bool auto_remove, std::optional<Duration> start);
  Result<void> stop_source(const AudioId& id);
  Result<void> pause_source(const AudioId& id);
  Result<void> resume_source(const AudioId& id);

  /// Ends the render thread (waiting at most 5 seconds for it).
  void dispose();

  struct Shared;

 private:
  explicit AudioSystem(std::shared_ptr<Shared> shared);
  void check_disposed() const;
  template <class F>
  Result<void> with_master_mixer(F&& f);

  std::shared_ptr<Shared> shared_;
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk::audio
