/*
 * Plays the game's sound through one shared AudioDevice, with calls and error codes modelled on
 * WASAPI. A client is made on the desktop's sound server or on SDL's output, then initialize opens
 * the stream and start sets it running; the render client, the clock and the event handle can be
 * had only after initialize. Sound goes in by get_buffer and release_buffer, which reserve and
 * then commit frames of the device's staging area. Time comes out through a published clock line
 * that readers can keep while one device takes over from another. The render thread waits on
 * WaitableEvents, a futex over one word of event bits.
 */
#include "audio/audio_client.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <ctime>
#include <cmath>
#include <cstdlib>

#include "audio/audio_device.hpp"
#include "audio/pipewire_output.hpp"
#include "audio/pulse_output.hpp"
#include "core/log.hpp"
#include "core/mod.hpp"
#include "core/panic.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = kClientLogTarget;
/// Clock positions are in 100-nanosecond units of played sound: finer than a frame, so that the time read
/// from the clock moves smoothly between frames.
constexpr std::uint64_t kClockFrequency = 10'000'000;
/// How long a sound server may take to answer before SDL's own output is tried instead.
constexpr std::chrono::milliseconds kServerTimeout{2000};

/// Whether the output goes straight to the desktop's sound server: unless SDL_AUDIODRIVER names one of
/// SDL's drivers, which then plays it.
bool wants_sound_server() {
  // A variable that is set but empty counts as unset.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver == nullptr || driver[0] == '\0';
}

/// Whether PipeWire gets a stream of its own library (`use_pipewire_stream`).
std::atomic<bool> g_pipewire_stream{true};
}  // namespace

// ---- WaitableEvents ----

WaitableEvents::WaitableEvents(std::size_t count) : count_(count) {
  // Each event is one bit of a 32-bit word, so the highest index is 31; shifting by 32 would be
  // undefined.
  if (count > 32) panic("バグ: イベントは32個までだぞ！");
}

// Sets the event's bit and wakes every waiter; those that find no bit left go back to sleep.
// Signals do not add up: two before a wait leave one bit set, and one wait takes both.
void WaitableEvents::signal(std::size_t index) {
  if (index >= count_) panic("バグ: そのイベントはないぞ！");
  // The bit must be set before the wake, or a woken waiter could still read zero and sleep again.
  // Release pairs with the acquire in wait_any, so what was written before the signal is visible
  // to the thread that takes it.
  signalled_.fetch_or(std::uint32_t{1} << index, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signalled_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Returns the index of one signalled event and clears it, so each signal is taken by a single
// waiter; nullopt means the time ran out. The deadline is fixed once, so early wakes do not
// lengthen the wait.
std::optional<std::size_t> WaitableEvents::wait_any(std::chrono::nanoseconds timeout) {
  sync::check_blocking_call("wait");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lowest index first, as a wait for several events reports it.
    std::uint32_t seen = signalled_.load(std::memory_order_acquire);
    // With the word at 0b0110 the lowest set bit is 1: the exchange leaves 0b0100 and returns 1,
    // and event 2 stays for the next wait. A failed exchange reloads `seen`, so a bit taken by
    // another thread is not reported twice.
    while (seen != 0) {
      const auto index = static_cast<std::size_t>(std::countr_zero(seen));
      if (signalled_.compare_exchange_weak(seen, seen & ~(std::uint32_t{1} << index), std::memory_order_acq_rel)) {
        return index;
      }
    }
    // Time is checked only after the bits, so a zero timeout still takes an event that is already
    // signalled.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
    // FUTEX_WAIT takes a relative time, so the remainder is worked out anew each round. The kernel
    // wants nanoseconds below one second: 2.5 s becomes 2 s and 500,000,000 ns.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<std::time_t>(secs.count()),
                        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    // Sleeps only while no event is signalled (a signal since the load changes the word and wakes at once).
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signalled_), FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
  }
}

// ---- test hook ----

namespace {
std::atomic<AudioStallHook> g_stall_hook{nullptr};
// Fifty seconds until set otherwise. Held as a single nanosecond count, so a reader can't see the
// seconds of one setting with the nanoseconds of another.
std::atomic<std::uint64_t> g_calm_ns{50'000'000'000};
}  // namespace

void set_calm_before_narrowing(Duration calm) noexcept {
  g_calm_ns.store(calm.secs * 1'000'000'000ull + calm.nanos, std::memory_order_relaxed);
}

Duration calm_before_narrowing() noexcept { return Duration::from_nanos(g_calm_ns.load(std::memory_order_relaxed)); }

// Read when a server device is made, so a change leaves an open device as it is and counts from
// the next create or reopen.
void use_pipewire_stream(bool own) noexcept { g_pipewire_stream.store(own, std::memory_order_relaxed); }

void set_audio_stall_hook(AudioStallHook hook) noexcept { g_stall_hook.store(hook, std::memory_order_release); }

// Runs the hook on the calling thread, or does nothing while none is set. The pointer is loaded
// once, so clearing it meanwhile can't lead to a null call.
void audio_stall_point(AudioThreadPoint point) noexcept {
  if (const auto hook = g_stall_hook.load(std::memory_order_acquire)) hook(point);
}

// Converts 100-nanosecond units: 100,000 becomes 10 ms. Negative values, and those too large to
// multiply by 100, become zero.
Duration duration_from_hns(std::int64_t hns) noexcept {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(hns, std::int64_t{100}, &ns) || ns < 0) ns = 0;
  return Duration::from_nanos(static_cast<std::uint64_t>(ns));
}

// ---- AudioRenderClient ----

Result<std::span<std::byte>> AudioRenderClient::get_buffer(std::uint32_t frames) {
  // A non-zero `staged` marks an open reservation, which release_buffer must close before the next
  // one. Asking for zero frames opens none.
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.output->lost()) return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  if (d.staged != 0) return fail(audclnt::E_OUT_OF_ORDER, "AUDCLNT_E_OUT_OF_ORDER");
  if (frames > d.output->room()) return fail(audclnt::E_BUFFER_TOO_LARGE, "AUDCLNT_E_BUFFER_TOO_LARGE");
  d.staged = frames;
  return std::span<std::byte>(d.staging.data(), static_cast<std::size_t>(frames) * d.format.block_align);
}

// Fewer frames may be released than were reserved; the rest is given up, since `staged` is cleared
// either way. Releasing more than reserved fails and leaves the reservation open.
Result<void> AudioRenderClient::release_buffer(std::uint32_t frames, std::uint32_t flags) {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (frames > d.staged) return fail(hresult::E_INVALIDARG, "E_INVALIDARG");
  d.staged = 0;
  return d.output->write_staged(frames, (flags & audclnt::BUFFERFLAGS_SILENT) != 0);
}

std::uint64_t AudioRenderClient::next_frame() const noexcept {
  return device_->written.load(std::memory_order_acquire);
}

AudioRenderClient::Hole AudioRenderClient::catch_up() noexcept { return device_->output->catch_up(); }

// Reads and clears in one step, so a shortfall added meanwhile is neither lost nor reported twice.
std::uint32_t AudioRenderClient::take_shortfall() noexcept {
  return device_->short_by.exchange(0, std::memory_order_relaxed);
}

std::uint64_t AudioRenderClient::shortfalls() const noexcept { return device_->output->shortfalls(); }

std::uint64_t AudioRenderClient::missed_calls() const noexcept { return device_->output->missed_calls(); }

AudioRenderClient::Hole AudioRenderClient::missed_call_hole() const noexcept {
  return device_->output->missed_call_hole();
}

// ---- AudioClock ----

Result<AudioClock::Position> AudioClock::get_position() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  // The same `now` places the position on the line and stamps it, so the two belong together.
  const double now = timer::PerformanceCounter::now();
  const double frames = d.published->read().position_at(now);
  // At 48,000 frames per second, frame 480 is 0.01 s, which gives position 100,000.
  const auto position = sat_cast<std::uint64_t>(std::floor(frames / d.format.samples_per_sec * kClockFrequency));
  // A position seen before carries the moment the clock reached it: while the device stands (nothing taken,
  // nothing played) the time read from it stands too.
  if (position != d.last_position) {
    d.last_position = position;
    d.last_position_counter = sat_cast<std::uint64_t>(now * 1e7);
  }
  return Position{position, d.last_position_counter};
}

// Dividing a position by this gives seconds. A sample rate of zero fails here, as no position
// could be worked out from it.
Result<std::uint64_t> AudioClock::get_frequency() {
  if (device_->format.samples_per_sec == 0) return fail(hresult::E_UNEXPECTED, "E_UNEXPECTED");
  return kClockFrequency;
}

std::shared_ptr<const PublishedClock> AudioClock::published() const { return device_->published; }

std::uint32_t AudioClock::hold_frames() const noexcept { return device_->output->hold_frames(); }

std::uint32_t AudioClock::lead_frames() const noexcept { return device_->output->lead_frames(); }

std::optional<double> AudioClock::reported_lead() const noexcept { return device_->output->reported_lead(); }

void AudioClock::follow_device() { device_->output->follow_device(); }

std::uint64_t AudioClock::jumps() const {
  // Read before clock_m is taken, so the output is not called with that lock held.
  const std::uint64_t stands = device_->output->unreported_stands();
  auto g = lock_with_timeout(device_->clock_m);
  return (device_->clock ? device_->clock->jumps() : 0) + stands;
}

// ---- AudioClient ----

AudioClient::AudioClient(std::string name, std::shared_ptr<AudioDevice> device)
    : device_name_(std::move(name)), device_(std::move(device)) {}
AudioClient::AudioClient(AudioClient&&) noexcept = default;
AudioClient& AudioClient::operator=(AudioClient&&) noexcept = default;
AudioClient::~AudioClient() = default;

namespace {
/// The server's stream: PipeWire's own where the server is PipeWire and its library answers (its PulseAudio
/// layer keeps three of its periods whatever a stream asks), else through the PulseAudio interface.
std::shared_ptr<AudioDevice> server_device(std::unique_ptr<PulseOutput> server) {
  // Either output can stand in for the other without changing the rate or channel count.
  static_assert(PipeWireOutput::kRate == PulseOutput::kRate && PipeWireOutput::kChannels == PulseOutput::kChannels);
  // When PipeWire's own stream opens, the PulseAudio connection is dropped on return, as `server`
  // is owned here. On failure that same connection is used.
  if (server->is_pipewire() && g_pipewire_stream.load(std::memory_order_relaxed)) {
    auto own = PipeWireOutput::connect(kServerTimeout);
    if (own) {
      log::info(kTarget, "PipeWire に直接出力します。");
      return pipewire_stream_device(std::move(*own));
    }
    log::info(kTarget, "PipeWire に直接つながりませんでした。PulseAudio の層を通して出力します。({})", own.error());
  }
  return pulse_stream_device(std::move(server));
}
}  // namespace

Result<AudioClient> AudioClient::create(std::uint32_t device_frames) {
  if (wants_sound_server()) {
    auto server = PulseOutput::connect(kServerTimeout);
    if (server) {
      log::info(kTarget, "サウンドサーバーに出力します。");
      // The name must be read before `server` is moved into the device.
      std::string name = (*server)->device_name();
      return AudioClient(std::move(name), server_device(std::move(*server)));
    }
    log::info(kTarget, "サウンドサーバーに接続できませんでした。SDL の出力を使います。({})", server.error());
  }
  auto opened = open_sdl_device(device_frames, nullptr);
  if (!opened) return fail(opened.error());
  return AudioClient(std::move(opened->first), std::move(opened->second));
}

bool AudioClient::prefers_sound_server() { return wants_sound_server(); }

// Unlike create, this does not fall back: a server that can't be reached is returned as an error,
// and the caller chooses again. `format` is passed on to SDL only; the server branch does not use
// it.
Result<AudioClient> AudioClient::reopen(bool sound_server, const AudioFormat& format, std::uint32_t device_frames) {
  if (sound_server) {
    auto server = PulseOutput::connect(kServerTimeout);
    if (!server) return fail(server.error());
    std::string name = (*server)->device_name();
    return AudioClient(std::move(name), server_device(std::move(*server)));
  }
  auto opened = open_sdl_device(device_frames, &format);
  if (!opened) return fail(opened.error());
  return AudioClient(std::move(opened->first), std::move(opened->second));
}

AudioClient AudioClient::create_silent(std::uint32_t device_frames) {
  return AudioClient(std::string(kSilentDeviceName), silent_device(device_frames));
}

Result<AudioFormat> AudioClient::get_mix_format() { return device_->format; }

Result<std::array<std::int64_t, 2>> AudioClient::get_device_period_raw() {
  // 480 frames at 48,000 per second are 100,000 units, or 10 ms. The same period is given for both
  // entries.
  const double hns = static_cast<double>(device_->period_frames) * 1e7 / device_->format.samples_per_sec;
  const auto period = round_sat<std::int64_t>(hns);
  return std::array<std::int64_t, 2>{period, period};
}

Result<DevicePeriods> AudioClient::get_device_period() {
  auto raw = get_device_period_raw();
  if (!raw) return fail(raw.error());
  return DevicePeriods{duration_from_hns((*raw)[0]), duration_from_hns((*raw)[1])};
}

Result<void> AudioClient::initialize(std::uint32_t share_mode, std::uint32_t /*stream_flags*/,
                                     std::int64_t buffer_duration, std::int64_t /*periodicity*/,
                                     const AudioFormat& format,
                                     const std::optional<std::array<std::uint8_t, 16>>& /*session*/) {
  auto& d = *device_;
  if (d.initialized) return fail(audclnt::E_ALREADY_INITIALIZED, "AUDCLNT_E_ALREADY_INITIALIZED");
  if (share_mode != audclnt::SHAREMODE_SHARED) {
    return fail(audclnt::E_EXCLUSIVE_MODE_NOT_ALLOWED, "AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED");
  }
  // Shared mode plays the device's own format only.
  if (format.channels != d.format.channels || format.samples_per_sec != d.format.samples_per_sec ||
      format.bits_per_sample != d.format.bits_per_sample || format.sub_format != d.format.sub_format) {
    return fail(audclnt::E_UNSUPPORTED_FORMAT, "AUDCLNT_E_UNSUPPORTED_FORMAT");
  }
  // Refused before the conversion to an unsigned frame count. At 48,000 frames per second, 200,000
  // units ask for 960 frames, while five seconds would be 240,000 and is cut to 48,000.
  if (buffer_duration < 0) return fail(audclnt::E_BUFFER_SIZE_ERROR, "AUDCLNT_E_BUFFER_SIZE_ERROR");
  // At most a second: a longer buffer only delays every sound.
  const auto asked =
      std::min(round_sat<std::uint32_t>(static_cast<double>(buffer_duration) * d.format.samples_per_sec / 1e7),
               d.format.samples_per_sec);
  // `initialized` is set only once the stream is open, so after a failure initialize may be called
  // again.
  if (auto opened = d.output->open_stream(asked); !opened) return opened;
  d.initialized = true;
  return {};
}

Result<void> AudioClient::set_client_properties(const AudioClientProperties& /*properties*/) { return {}; }

Result<AudioRenderClient> AudioClient::get_render_client() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  return AudioRenderClient(device_);
}

Result<AudioClock> AudioClient::get_audio_clock2() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  return AudioClock(device_);
}

Result<void> AudioClient::set_event_handle(EventHandle event) {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (!event.events) return fail(hresult::E_INVALIDARG, "E_INVALIDARG");
  // The handle is replaced with the output's callback held out, so that it can't be read half
  // moved.
  device_->output->lock_callback();
  device_->event = std::move(event);
  device_->output->unlock_callback();
  return {};
}

Result<void> AudioClient::start() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.started) return fail(audclnt::E_NOT_STOPPED, "AUDCLNT_E_NOT_STOPPED");
  // A failed start leaves `started` false, so it can be tried again.
  if (auto run = d.output->start(); !run) return run;
  d.started = true;
  // Let the render thread fill the ring before the first callback takes from it.
  d.wake_render_thread();
  return {};
}

Result<void> AudioClient::stop() {
  // Stopping a device that is already stopped succeeds. Frame numbers are kept; reset sets them
  // back to zero.
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  d.output->stop();
  d.started = false;
  return {};
}

namespace {
/// Numbers the frames written and taken from `frame` on, the clock's too, with the output's thread kept out.
/// The published line stays unless `published` replaces it: readers of a device that has been stopped keep a
/// clock that runs on. `publish`: readers see no position of this device until it has one of its own (a device
/// taking over from a lost one, which publishes no more).
void renumber(AudioDevice& d, std::uint64_t frame, std::shared_ptr<PublishedClock> published, bool publish) {
  // The callback lock is taken first and clock_m inside it; keep that order. Holding the callback
  // out for the whole change means no frames are taken between setting the written count and the
  // taken count.
  d.output->lock_callback();
  d.written.store(frame, std::memory_order_release);
  d.output->take_next(frame);
  {
    auto g = lock_with_timeout(d.clock_m);
    // The new line must be in place before publish_clock, so that the position goes to the line
    // the readers hold.
    if (published) d.published = std::move(published);
    if (d.clock) {
      d.clock->reset(frame);
      if (publish) d.publish_clock();
    }
    // No remembered position matches this mark, so the next get_position stamps a fresh moment
    // even if the position is the same as before.
    d.last_position = UINT64_MAX;
    d.last_position_counter = 0;
  }
  d.output->unlock_callback();
}
}  // namespace

Result<void> AudioClient::reset() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  // The device must be stopped first, as the counts go back to zero. An open reservation is
  // dropped, and the published line is left alone.
  if (d.started) return fail(audclnt::E_NOT_STOPPED, "AUDCLNT_E_NOT_STOPPED");
  d.staged = 0;
  renumber(d, 0, nullptr, false);
  return {};
}

Result<std::uint32_t> AudioClient::get_current_padding() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.output->lost()) return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  return d.output->padding();
}

Result<std::uint32_t> AudioClient::get_buffer_size() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  return device_->output->buffer_size();
}

void AudioClient::use_buffer_size(std::uint32_t frames) noexcept {
  // Sets the field only, with no need for initialize; resize_buffer instead asks the output and
  // can fail. Both cut the request to the capacity: with room for 4,096 frames, 8,192 becomes
  // 4,096.
  device_->buffer_frames = std::min(device_->capacity, frames);
}

double AudioClient::delay_margin() const noexcept { return device_->output->delay_margin(); }

std::optional<std::chrono::milliseconds> AudioClient::report_every() const noexcept {
  return device_->output->report_every();
}

std::optional<double> AudioClient::refill_due() const noexcept { return device_->output->refill_due(); }

PositionJump AudioClient::position_jump() const noexcept { return device_->output->position_jump(); }

bool AudioClient::answers_buffer_size() const noexcept { return device_->output->answers_buffer_size(); }

bool AudioClient::reopens_from_server() const noexcept { return device_->output->reopens_from_server(); }

// Lets a caller test for the loss that get_buffer and get_current_padding return as
// AUDCLNT_E_DEVICE_INVALIDATED.
bool AudioClient::is_lost() const { return device_->output->lost(); }

// Continues the numbering of the device being replaced: with `first_frame` 96,000, next_frame
// gives 96,000 until more is written. Passing the old client's published_clock lets readers that
// hold it follow the new device; a null pointer keeps this device's own line.
void AudioClient::take_over(std::uint64_t first_frame, std::shared_ptr<PublishedClock> published) {
  device_->first_frame = first_frame;
  renumber(*device_, first_frame, std::move(published), true);
}

std::shared_ptr<PublishedClock> AudioClient::published_clock() const { return device_->published; }

Result<void> AudioClient::resize_buffer(std::uint32_t frames) {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  return d.output->resize_buffer(std::min(frames, d.capacity));
}

Result<std::uint32_t> AudioClient::get_max_buffer_size() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  // The upper limit for use_buffer_size and resize_buffer, whereas get_buffer_size gives the size
  // the output reports.
  return device_->capacity;
}

}  // namespace vxk::audio
