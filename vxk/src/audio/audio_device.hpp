#pragma once
// What an `AudioClient` drives: the state every output shares (`AudioDevice`: the timeline, the staging buffer,
// the clock and where it is published) and the output behind it (`AudioOutput`: silence, SDL's device, a stream
// through the PulseAudio interface, or PipeWire's own stream, one class a file). The render thread and the clock
// reach an output only through `AudioOutput`; nothing outside this folder sees either type.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/play_clock.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

class PulseOutput;
class PipeWireOutput;

/// The log target of the client and of every output.
inline constexpr const char* kClientLogTarget = "vxk::audio::audio_client";
/// The format a device of ours is opened in where nothing else asks: SDL's (which may choose another) and the
/// silent output's.
inline constexpr std::uint32_t kPreferredRate = 48000;
inline constexpr std::uint32_t kPreferredChannels = 2;
/// The device buffer we ask SDL for (it may choose another count), and the silent output's: `device_frames`
/// within 32 to 8192 frames, a power of two, as drivers take best.
inline std::uint32_t device_buffer_frames(std::uint32_t device_frames) {
  return std::bit_ceil(std::clamp<std::uint32_t>(device_frames, 32, 8192));
}

/// One output. Its calls come from the render thread, except where a call says otherwise; the output's own
/// thread (a device callback, a client library's thread) reaches the shared state only under `lock_callback`
/// or through atomics.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  /// Sizes the buffer for `asked` frames from a frame written to its being heard, sets up the clock
  /// (`AudioDevice::set_up_clock`) and opens the stream where the output has one (stopped).
  virtual Result<void> open_stream(std::uint32_t asked) = 0;
  virtual Result<void> start() = 0;
  virtual void stop() = 0;
  /// The output has gone: its server's connection or stream failed, or SDL took the device away.
  virtual bool lost() const = 0;
  /// Keep the output's own thread out while the caller changes what it reads.
  virtual void lock_callback() = 0;
  virtual void unlock_callback() = 0;
  /// The next frame the output takes is timeline frame `frame` (a reset, or a device taking over a lost one's
  /// timeline); called under `lock_callback`. A server's stream counts nothing of its own.
  virtual void take_next(std::uint64_t /*frame*/) {}

  /// Frames written that the output has not yet played out.
  virtual std::uint32_t padding() const = 0;
  /// The most frames one buffer may be obtained for now.
  virtual std::uint32_t room() const = 0;
  /// Hands the `frames` staged frames to the output, or silence as long where `silent`.
  virtual Result<void> write_staged(std::uint32_t frames, bool silent) = 0;
  /// Skips the frames the output has played without ours (see `AudioRenderClient::catch_up`).
  virtual AudioRenderClient::Hole catch_up() = 0;
  /// The times the output found our sound short.
  virtual std::uint64_t shortfalls() const = 0;
  /// The buffer as `AudioClient::get_buffer_size` gives it.
  virtual std::uint32_t buffer_size() const = 0;
  /// `AudioClient::resize_buffer`'s own part, `frames` at most the capacity.
  virtual Result<void> resize_buffer(std::uint32_t frames) = 0;
  /// See `AudioClock::hold_frames` and `AudioClock::lead_frames`.
  virtual std::uint32_t hold_frames() const = 0;
  virtual std::uint32_t lead_frames() const = 0;

  // What differs from one output to another, asked by the render thread (each output answers in its own file):
  // nothing outside an output branches on which output it is.

  /// Seconds added to the output delay for what a due sound may lose between its due moment and its mix (the
  /// caller's lateness, the clock's smoothing, the piece of the stream mixed while the start was placed).
  virtual double delay_margin() const = 0;
  /// How often the render thread wakes when the output asks for nothing, and follows its reports of where its
  /// sound is (`follow_device`); empty: it waits for the output's call (a second at most, to see an end request).
  virtual std::optional<std::chrono::milliseconds> report_every() const = 0;
  /// Follows what the output says of its position now.
  virtual void follow_device() {}
  /// Frames written ahead of the one heard, as the output last reported it; empty where nothing reports.
  virtual std::optional<double> reported_lead() const { return std::nullopt; }
  /// The counter time (seconds) from which a refill finds the room for all the output takes at its next call;
  /// empty where a refill is due at once.
  virtual std::optional<double> refill_due() const { return std::nullopt; }
  /// Of the `shortfalls`, the periods the output played without asking for ours while our ring held them: its
  /// own hold-up, which no longer buffer closes.
  virtual std::uint64_t missed_calls() const = 0;
  /// Where the latest of those lies on the timeline and how long it was; read after `missed_calls`.
  virtual AudioRenderClient::Hole missed_call_hole() const = 0;
  /// The times the sound stood with no report of it (added to the clock's jumps).
  virtual std::uint64_t unreported_stands() const { return 0; }
  /// What a stand or leap of the output's position was to the player.
  virtual PositionJump position_jump() const = 0;
  /// The output gives the buffer's size itself: a resize is asked for and taken up once it answers
  /// (`buffer_size`), and its answer may change unasked (a sink another program made faster). Else the render
  /// thread's fill is the buffer, and a resize holds at once.
  virtual bool answers_buffer_size() const = 0;
  /// A lost output is opened again from the desktop's sound server only (a card opened past a server that is
  /// restarting would keep it from the card), and is gone too once its reports of its position stop.
  virtual bool reopens_from_server() const = 0;
};

/// What every output shares. The facade classes of `audio_client.hpp` and the outputs use it directly.
class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  /// The output goes first (its destructor ends its thread): nothing reaches the rest afterwards.
  ~AudioDevice() { output.reset(); }

  /// Sets up the clock once the buffer is known. When the device asks for a buffer, the one it asked for last is
  /// still waiting to be heard, and so is whatever a sound server holds; SDL gives the first (its obtained
  /// buffer) but has no way to ask the server for the second, so the clock leaves it out. PipeWire's graph says
  /// itself where its sound is (each call, with its delay): the clock takes that as a server's report.
  void set_up_clock();
  /// Publishes what the clock says now; under `clock_m`.
  void publish_clock() { published->publish(clock->line()); }
  /// Keeps the most frames the device played without ours at one time, for `AudioRenderClient::take_shortfall`.
  void note_shortfall(std::uint64_t frames);
  /// Wakes the render thread (its buffer event), where it has given one.
  void wake_render_thread() {
    if (event.events) event.events->signal(event.index);
  }

  AudioFormat format;
  /// Frames the device takes at a time (a device buffer, the server's report period, or the graph's period
  /// asked for).
  std::uint32_t period_frames = 0;
  bool initialized = false;
  bool started = false;
  EventHandle event;

  /// `buffer_frames` is the buffer size the client was initialized with (or widened or narrowed to); there is
  /// room for more, up to `capacity`.
  std::uint32_t capacity = 0;
  std::uint32_t buffer_frames = 0;
  /// The next frame written, on the timeline (render thread only writes it).
  std::atomic<std::uint64_t> written{0};
  /// The timeline's frame this device's first frame is (a device that took over from a lost one).
  std::uint64_t first_frame = 0;
  /// The frames handed out by `get_buffer`, in the device's format, until they are released.
  std::vector<std::byte> staging;
  std::uint32_t staged = 0;
  /// The most frames the device played without ours at one time since the render thread last asked.
  std::atomic<std::uint32_t> short_by{0};

  // The clock: frames played. Only the output's own thread and the render thread's set-up and reset take the
  // lock; readers go through `published`.
  sync::PiMutex clock_m;
  std::optional<PlayClock> clock;
  std::shared_ptr<PublishedClock> published = std::make_shared<PublishedClock>();
  // The render thread's last position handed out and when the clock reached it.
  std::uint64_t last_position = UINT64_MAX;
  std::uint64_t last_position_counter = 0;

  /// Declared last, so that it is destroyed first.
  std::unique_ptr<AudioOutput> output;
};

/// A device in `format` that takes `period_frames` at a time, its output an `Output` made with `args`.
template <class Output, class... Args>
std::shared_ptr<AudioDevice> make_device(const AudioFormat& format, std::uint32_t period_frames, Args&&... args) {
  auto device = std::make_shared<AudioDevice>();
  device->format = format;
  device->period_frames = period_frames;
  device->output = std::make_unique<Output>(*device, std::forward<Args>(args)...);
  return device;
}

/// The silent output: a thread of its own takes the sound at a device's pace (48 kHz, stereo) and drops it.
std::shared_ptr<AudioDevice> silent_device(std::uint32_t device_frames);
/// SDL's default device with its name; in `exact`'s rate and channels when given (SDL converts), else in the
/// device's own.
Result<std::pair<std::string, std::shared_ptr<AudioDevice>>> open_sdl_device(std::uint32_t device_frames,
                                                                             const AudioFormat* exact);
/// A stream through the server's PulseAudio interface (PulseAudio itself, or PipeWire's layer).
std::shared_ptr<AudioDevice> pulse_stream_device(std::unique_ptr<PulseOutput> server);
/// A stream of PipeWire's own library.
std::shared_ptr<AudioDevice> pipewire_stream_device(std::unique_ptr<PipeWireOutput> server);

}  // namespace vxk::audio
