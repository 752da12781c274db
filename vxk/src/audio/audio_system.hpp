#pragma once
// The program's one sound output: the "wasapi" render thread mixes every playing source through the master
// mixer, applies the master gain and pan, converts to the device's sample format and hands the result to
// the device once per period. The clock and the padding are published by the device and the render thread
// and read by any thread without waiting for either of them.
//
// Every frame the device plays has a number on one timeline (see the audio client), and the clock says which
// frame is heard when. A sound that was due at a moment (`play_source` with a start) is placed on the frame
// heard `output_delay` after that moment: sounds that were due together are heard together, to the frame,
// whenever the callers got round to them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/pi_mutex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::audio {

/// What the audio timer reads: the audio clock in seconds.
class AudioClockSource {
 public:
  virtual ~AudioClockSource() = default;
  virtual double current_time() = 0;
};

/// The master mixer's holder: empty until the render thread has put the mixer in.
using MasterMixerHolder = PiLockEx<std::optional<AudioMixer>>;

/// Writes mixed samples into a device buffer of `format` (float copied; PCM 8/16/24/32 converted, valid bits
/// at the most significant end of the container). Returns false and writes nothing for a layout without a
/// conversion: that buffer is released as silence.
bool write_device_samples(const AudioFormat& format, std::span<const float> samples, std::span<std::byte> out);

/// What a sound placed with a start does when its frame has been mixed already.
enum class LateStart : std::uint8_t {
  /// Comes in where it would be by now (a chart's sounds keep their place against the music).
  CatchUp,
  /// Starts whole with the next frame not mixed yet (a player's hit: its attack is the hit).
  Whole,
};

class AudioSystem final : public AudioClockSource {
 public:
  /// The longest `create` waits for the device by default.
  static constexpr Duration kStartTimeout{6, 0};
  /// The output buffer a device is opened with by default (the configuration's default too).
  static constexpr Duration kDefaultBufferDuration{0, 10'000'000};

  /// Starts the render thread and returns once the device runs. A device that cannot be opened is
  /// `E_FAIL`; one that has not opened within `timeout` (a Bluetooth or USB device waking up) is
  /// `E_TIMEOUT`, and the next call waits on for that same start rather than opening the device again.
  /// The device is opened with buffers of about `buffer_duration`; when the render thread does not keep
  /// them filled (the device plays silence for want of the mix), the buffer is widened, with a logged line.
  static Result<std::shared_ptr<AudioSystem>> create(Duration timeout = kStartTimeout,
                                                     Duration buffer_duration = kDefaultBufferDuration);
  /// The same with no device (`AudioClient::create_silent`), for going on when the device will not open:
  /// every sound plays unheard on a clock that runs, and the render thread opens an output as soon as there is
  /// one (the desktop's sound server, started late, unless SDL's driver is chosen by the environment), with
  /// waits that grow as after a loss; `output_loss` tells meanwhile. A start that `create` left waiting for the
  /// device is given up: its thread lets the device go once it opens.
  static Result<std::shared_ptr<AudioSystem>> create_silent(Duration timeout = kStartTimeout,
                                                            Duration buffer_duration = kDefaultBufferDuration);
  /// Made by `create_silent`.
  bool is_silent() const;

  ~AudioSystem() override;

  /// The holder of the master mixer; callers lock it to set the master gain.
  std::shared_ptr<MasterMixerHolder> master_mixer() const;
  /// The format every played sound must be delivered in (the device's channels and rate, 32-bit float).
  AudioFormat mix_format() const;
  /// The device's played position in seconds, at the moment of return; never below an earlier answer. It
  /// never waits for the audio threads: while the device does not report, the time stands where its sound
  /// does (a warning is logged at most once a second); once the device has gone, the time runs on.
  double current_time() override;
  /// The output latency measured on the opened device, in seconds: what was queued for the device at the last
  /// buffer event (the frames left in our buffer and the device's own buffer it had just taken).
  double output_latency();
  /// The time from a sound's due moment to when it is heard, for sounds played with a start (seconds). It
  /// grows when the buffer is widened.
  double output_delay() const;
  /// While kept (from a song's loading to the end of its play), a widened buffer is not narrowed: a narrower
  /// one that breaks again would break in the song. A widening still comes where a hole asks for it.
  void keep_buffer(bool kept);
  /// How often the output played silence for want of the mix (the machine kept the sound threads from it),
  /// and the performance-counter time (seconds) of the latest; -infinity before the first.
  struct OutputBreaks {
    std::uint64_t count = 0;
    double last_at = -std::numeric_limits<double>::infinity();
    /// The latest was one a longer buffer mends (our mix came late), which the render thread lengthens once
    /// nothing plays; not one the sound server made while our buffer held the sound.
    bool widens = true;
  };
  OutputBreaks output_breaks() const;
  /// The output's buffer: the one the first stream opened with (the player's setting, as the output gave it) and
  /// the one sounds are placed with now, longer after breaks that a longer buffer prevents and back towards the
  /// setting, a step at a time, once the sound has played a while without a break; how often it was widened
  /// and narrowed, and the performance-counter time (seconds) of the latest change (-infinity before the first).
  struct OutputBuffer {
    double setting = 0.0;
    double now = 0.0;
    std::uint64_t widenings = 0;
    std::uint64_t narrowings = 0;
    double changed_at = -std::numeric_limits<double>::infinity();
    /// How much longer than the setting the buffer is now (seconds, never below 0).
    double widening() const { return now > setting ? now - setting : 0.0; }
  };
  OutputBuffer output_buffer() const;
  /// Sounds placed with a start (`LateStart::CatchUp`) when their frame had been mixed more than
  /// `AudioMixer::kWholeWhenLateBy` before: `count` came in cut, `lost` of them ended before they could be heard
  /// (both logged at most once a second); `last_ms` is the latest one's lateness.
  struct LateStarts {
    std::uint64_t count = 0;
    std::uint64_t lost = 0;
    double last_ms = 0.0;
  };
  LateStarts late_starts() const;
  /// Whether the output has gone (the sound server went away, the device was removed) and is not back yet:
  /// meanwhile the clock runs on, every sound plays unheard, and the render thread opens the output again
  /// with waits that grow (the same kind of output: a sound server is waited for). A device opened again
  /// carries on the clock's timeline, and the output delay is the new device's. `count`: the times it was lost;
  /// `back_at`: the performance-counter time (seconds) it came back last, -infinity before.
  /// `at_start`: the last loss is the silent start's, an output never opened yet.
  struct OutputLoss {
    bool lost = false;
    std::uint64_t count = 0;
    double back_at = -std::numeric_limits<double>::infinity();
    bool at_start = false;
  };
  OutputLoss output_loss() const;

  /// Adds `source` to the master mixer, replacing an entry of the same id. Without a start it plays from
  /// its beginning with the next buffer. With a start, the sound was due `start` ago: it is heard from its
  /// beginning `output_delay` after that moment, to the frame, or, when that frame has been played already,
  /// from where it would be by now; a sound whose end lies before now is not played at all. With
  /// `LateStart::Whole` such a late sound starts from its beginning with the first frame not mixed yet.
  Result<void> play_source(std::shared_ptr<AudioSource> source, bool auto_remove, std::optional<Duration> start,
                           LateStart late = LateStart::CatchUp);
  /// The same for a sound that was (or will be) due at performance-counter time `due` (seconds).
  Result<void> play_source_due(std::shared_ptr<AudioSource> source, bool auto_remove, double due);
  Result<void> stop_source(const AudioId& id);
  Result<void> pause_source(const AudioId& id);
  Result<void> resume_source(const AudioId& id);

  /// Ends the render thread (waiting at most 5 seconds for it).
  void dispose();

  struct Shared;

 private:
  explicit AudioSystem(std::shared_ptr<Shared> shared);
  static Result<std::shared_ptr<AudioSystem>> start_rendering(Duration timeout, Duration buffer_duration, bool silent);
  void check_disposed() const;
  /// Adds `source` to be heard from its start `output_delay` after the clock's frame `due_frame`.
  Result<void> place(std::shared_ptr<AudioSource> source, bool auto_remove, double due_frame,
                     LateStart late = LateStart::CatchUp);
  template <class F>
  Result<void> with_master_mixer(F&& f);
  void note_late_start(std::uint64_t late_frames, bool lost);

  std::shared_ptr<Shared> shared_;
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk::audio
