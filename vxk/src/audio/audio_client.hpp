#pragma once
// The output device's client: the operation set the render thread drives (mix format, period, initialize,
// render buffer, clock, event, start/stop/reset, padding, buffer size) over one of four outputs
// (`audio_device.hpp`): a stream of the desktop's sound server through its PulseAudio interface, PipeWire's own
// stream where the server is PipeWire, SDL's default playback device, or silence. On SDL's device, the silent
// output and PipeWire's own stream our render thread writes into a ring of `buffer size` frames that the
// device's thread drains, feeding the play clock and signalling the buffer event; on a PulseAudio stream it
// writes into the server's buffer, and the clock follows the server's reports.
//
// Frames are counted on one timeline from the device's start: the n-th frame the device plays is stream frame
// n, also when the ring had nothing for it (the render thread fell behind and the device played silence).
// The render thread then skips the frames it missed (`AudioRenderClient::catch_up`), so that a frame it
// writes is always heard when the clock reaches that frame's number.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::audio {

/// Error codes of the audio client (their published values).
namespace audclnt {
inline constexpr HRESULT E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
inline constexpr HRESULT E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
inline constexpr HRESULT E_WRONG_ENDPOINT_TYPE = static_cast<HRESULT>(0x88890003u);
inline constexpr HRESULT E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u);
inline constexpr HRESULT E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
inline constexpr HRESULT E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
inline constexpr HRESULT E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT E_DEVICE_IN_USE = static_cast<HRESULT>(0x8889000Au);
inline constexpr HRESULT E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000Eu);
inline constexpr HRESULT E_ENDPOINT_CREATE_FAILED = static_cast<HRESULT>(0x8889000Fu);
inline constexpr HRESULT E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010u);
inline constexpr HRESULT E_BUFDURATION_PERIOD_NOT_EQUAL = static_cast<HRESULT>(0x88890013u);
inline constexpr HRESULT E_BUFFER_SIZE_ERROR = static_cast<HRESULT>(0x88890016u);
inline constexpr HRESULT E_CPUUSAGE_EXCEEDED = static_cast<HRESULT>(0x88890017u);
inline constexpr HRESULT E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
inline constexpr HRESULT E_INVALID_DEVICE_PERIOD = static_cast<HRESULT>(0x88890020u);

inline constexpr std::uint32_t SHAREMODE_SHARED = 0;
inline constexpr std::uint32_t SHAREMODE_EXCLUSIVE = 1;
inline constexpr std::uint32_t STREAMFLAGS_EVENTCALLBACK = 0x00040000;
inline constexpr std::uint32_t BUFFERFLAGS_SILENT = 0x2;
}  // namespace audclnt

/// Auto-reset events that one thread waits on together (the render thread's buffer and request events).
/// A signal stays until a wait consumes it; a wait reports the lowest signalled index first.
class WaitableEvents {
 public:
  /// At most 32 events.
  explicit WaitableEvents(std::size_t count);
  void signal(std::size_t index);
  /// The index of a signalled event (now reset), or empty when `timeout` passed first.
  std::optional<std::size_t> wait_any(std::chrono::nanoseconds timeout);

 private:
  // One bit an event, waited on with the kernel's futex: the render thread that waits shares no lock with the
  // threads that signal.
  std::atomic<std::uint32_t> signalled_{0};
  const std::size_t count_;
};

/// One event of a `WaitableEvents` set.
struct EventHandle {
  std::shared_ptr<WaitableEvents> events;
  std::size_t index = 0;
};

/// The stream properties a client of the newest interface level applies.
struct AudioClientProperties {
  std::uint32_t size = 16;
  bool is_offload = false;
  /// 6: game effects.
  std::uint32_t category = 6;
  std::uint32_t options = 0;
};

/// A duration from a count of 100-nanosecond units (a count whose nanoseconds overflow counts as 0).
Duration duration_from_hns(std::int64_t hns) noexcept;

struct DevicePeriods {
  Duration default_period;
  Duration minimum_period;
};

class AudioDevice;
class PublishedClock;

/// The points where the audio threads can be held up on purpose, to test that nothing else waits for them.
enum class AudioThreadPoint : std::uint8_t {
  /// The start of every device callback (the device's own thread).
  DeviceCallback,
  /// The start of every buffer the render thread fills.
  Render,
  /// Before the render thread opens the device (a device waking up takes its time here).
  Open,
};
/// A test hook called at each `AudioThreadPoint`; it may sleep. Null: none (the default).
using AudioStallHook = void (*)(AudioThreadPoint);
void set_audio_stall_hook(AudioStallHook hook) noexcept;
/// Runs the installed hook, if any.
void audio_stall_point(AudioThreadPoint point) noexcept;
/// How long the sound must play without a hole before a widened buffer is narrowed a step (by default 50 s, so that a
/// buffer widened under a load is back within a minute of the load's end): tests shorten it.
void set_calm_before_narrowing(Duration calm) noexcept;
Duration calm_before_narrowing() noexcept;
/// Whether a PipeWire server gets a stream of PipeWire's own library (the default) rather than one through its
/// PulseAudio layer: for measuring the two side by side.
void use_pipewire_stream(bool own) noexcept;

/// What a stand or leap of an output's position was to the player.
enum class PositionJump : std::uint8_t {
  /// Nothing heard: the output's callbacks come in bursts, and its shortfalls tell its holes.
  Unheard,
  /// A hole a longer buffer would have closed: the server played on without our frames and need not say so.
  Short,
  /// A hole of the output's own hold-up, which our ring rode out.
  Held,
};

/// Hands out device buffer space: obtain `frames` frames, write them in the device format, release.
class AudioRenderClient {
 public:
  explicit AudioRenderClient(std::shared_ptr<AudioDevice> device) : device_(std::move(device)) {}
  Result<std::span<std::byte>> get_buffer(std::uint32_t frames);
  /// `flags` may hold `BUFFERFLAGS_SILENT`: the frames play as silence, whatever was written.
  Result<void> release_buffer(std::uint32_t frames, std::uint32_t flags);

  /// The stream frame the next obtained buffer starts at.
  std::uint64_t next_frame() const noexcept;
  /// The frames the device played without ours: where on the timeline the hole began, and how long it was.
  struct Hole {
    std::uint64_t from = 0;
    std::uint64_t frames = 0;
  };
  /// Skips the frames the device has played already without them (it found the ring empty and played
  /// silence): the next buffer starts at the device's position. Returns the hole (no frames: none).
  Hole catch_up() noexcept;
  /// The number of callbacks that found the ring short.
  std::uint64_t shortfalls() const noexcept;
  /// Of those, the periods the output played without asking for ours while the ring held them: a hole no longer
  /// buffer closes (the machine ran the output's own thread too late).
  std::uint64_t missed_calls() const noexcept;
  /// Where the latest of those lies and how long it was. Read after `missed_calls`.
  Hole missed_call_hole() const noexcept;
  /// The most frames the device played without ours at one time since the last call (what `catch_up` skipped):
  /// how much longer the buffer would have had to be.
  std::uint32_t take_shortfall() noexcept;

 private:
  std::shared_ptr<AudioDevice> device_;
};

/// The device's play position: the frames it has played (not the frames handed to it), in 100-nanosecond
/// units of sound. It runs smoothly between callbacks and never goes back.
class AudioClock {
 public:
  explicit AudioClock(std::shared_ptr<AudioDevice> device) : device_(std::move(device)) {}
  struct Position {
    std::uint64_t position = 0;
    /// The performance-counter time, in 100-nanosecond units, at which the clock reached this position.
    std::uint64_t device_counter = 0;
  };
  Result<Position> get_position();
  /// Position units per second.
  Result<std::uint64_t> get_frequency();

  /// The clock as its callbacks publish it: readable from any thread without waiting for the device's.
  std::shared_ptr<const PublishedClock> published() const;
  /// Frames the device holds ahead of the one being heard when it asks for more (its own buffer, or a sound
  /// server's sink latency).
  std::uint32_t hold_frames() const noexcept;
  /// The most frames the device holds beyond our buffer at any moment: from a frame leaving our buffer to its
  /// being heard.
  std::uint32_t lead_frames() const noexcept;
  /// Frames written ahead of the one heard, as a sound server last reported it (its own latency figure);
  /// empty for devices that report nothing.
  std::optional<double> reported_lead() const noexcept;
  /// The times the device's reported position moved the clock at once, or stood it: jumps of the sound.
  std::uint64_t jumps() const;
  /// Follows what a device that reports its position (a sound server) says now (render thread).
  void follow_device();

 private:
  std::shared_ptr<AudioDevice> device_;
};

/// The default playback device: the desktop's sound server (PulseAudio, or PipeWire through its own library)
/// when one answers and SDL_AUDIODRIVER names no SDL driver; else SDL's device.
class AudioClient {
 public:
  /// Frames per device buffer a device is opened with when nobody asks for another count.
  static constexpr std::uint32_t kDefaultDeviceFrames = 512;
  /// Opens the default playback device (stopped), asking for device buffers of `device_frames` frames (the
  /// device may choose another count). Failures are logged and returned.
  static Result<AudioClient> create(std::uint32_t device_frames = kDefaultDeviceFrames);
  /// Opens the same kind of device again after the last one was lost: the desktop's sound server only (a card
  /// opened past a server that is restarting would keep it from the card), else SDL's default device, which
  /// then converts to `format` (the mixer's, fixed for the program's life).
  static Result<AudioClient> reopen(bool sound_server, const AudioFormat& format,
                                    std::uint32_t device_frames = kDefaultDeviceFrames);
  /// A client with no device behind it, for when the device will not open: a thread of its own takes each
  /// buffer at a device's pace (48 kHz, stereo) and drops it, so the clock runs and every sound plays unheard.
  static AudioClient create_silent(std::uint32_t device_frames = kDefaultDeviceFrames);
  /// Whether `create` tries the desktop's sound server first (SDL's driver is not chosen by the environment).
  static bool prefers_sound_server();
  static constexpr std::string_view kSilentDeviceName = "Silent";

  AudioClient(AudioClient&&) noexcept;
  AudioClient& operator=(AudioClient&&) noexcept;
  ~AudioClient();

  /// The device's friendly name, "Unknown" when it has none.
  const std::string& device_name() const noexcept { return device_name_; }

  /// The device's own format.
  Result<AudioFormat> get_mix_format();
  /// The default and minimum periods in 100-nanosecond units.
  Result<std::array<std::int64_t, 2>> get_device_period_raw();
  Result<DevicePeriods> get_device_period();
  Result<void> initialize(std::uint32_t share_mode, std::uint32_t stream_flags, std::int64_t buffer_duration,
                          std::int64_t periodicity, const AudioFormat& format,
                          const std::optional<std::array<std::uint8_t, 16>>& session);
  /// Accepted and applied by nothing: SDL has no stream categories.
  Result<void> set_client_properties(const AudioClientProperties& properties);
  Result<AudioRenderClient> get_render_client();
  Result<AudioClock> get_audio_clock2();
  Result<void> set_event_handle(EventHandle event);
  Result<void> start();
  Result<void> stop();
  Result<void> reset();
  Result<std::uint32_t> get_current_padding();
  Result<std::uint32_t> get_buffer_size();
  /// The most frames the buffer may be filled with once it has been widened (`initialize` keeps room for
  /// `kBufferGrowth` times the buffer size, so that a device that underruns can be given a larger one without
  /// opening it again).
  Result<std::uint32_t> get_max_buffer_size();
  static constexpr std::uint32_t kBufferGrowth = 4;
  /// Asks for a buffer of `frames` frames (at most the largest size), longer or shorter than now: a sound
  /// server's stream is set up again (its buffer size then changes once the server has answered; asked for
  /// the buffer it opened with, it is asked for what it was asked then); a device of ours has the room already.
  Result<void> resize_buffer(std::uint32_t frames);
  /// The buffer the padding of a sound server's stream is reckoned against from now on (render thread, while
  /// nothing plays: what is written ahead must stay within the delay sounds are placed with).
  void use_buffer_size(std::uint32_t frames) noexcept;
  /// Seconds the delay sounds are placed with adds for what a due sound may lose before its mix.
  double delay_margin() const noexcept;
  /// How often the render thread follows the device's reports when it asks for nothing (`AudioClock::
  /// follow_device`); empty where it reports nothing between its calls.
  std::optional<std::chrono::milliseconds> report_every() const noexcept;
  /// The counter time (seconds) from which a refill finds the room for all the device takes at its next call
  /// (the later the refill, the sooner a press is heard); none where a refill is due at once.
  std::optional<double> refill_due() const noexcept;
  /// What a stand or leap of the device's position was to the player.
  PositionJump position_jump() const noexcept;
  /// The device gives the buffer's size itself: `resize_buffer` asks, `get_buffer_size` tells the answer (which
  /// may also change unasked). Else the render thread's fill is the buffer and a resize holds at once.
  bool answers_buffer_size() const noexcept;
  /// A lost device is opened again from the desktop's sound server only (`reopen`), and is gone once its reports
  /// of its position stop.
  bool reopens_from_server() const noexcept;
  /// The device has gone: the server's connection or stream failed, or SDL took the device away (removed).
  bool is_lost() const;
  /// Numbers this device's frames from `first_frame` on and publishes its clock in `published` (the one the
  /// lost device published in, which readers hold): the new device carries on the old one's timeline. Call it
  /// after `initialize`, before `start`.
  void take_over(std::uint64_t first_frame, std::shared_ptr<PublishedClock> published);
  /// Where this device publishes its clock, for a device that takes over from it.
  std::shared_ptr<PublishedClock> published_clock() const;

 private:
  AudioClient(std::string name, std::shared_ptr<AudioDevice> device);
  std::string device_name_;
  std::shared_ptr<AudioDevice> device_;
};

}  // namespace vxk::audio
