#include "audio/audio_client.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "audio/pipewire_output.hpp"
#include "audio/play_clock.hpp"
#include "audio/pulse_output.hpp"
#include "core/log.hpp"
#include "core/mod.hpp"
#include "core/thread.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = "vxk::audio::audio_client";
/// The device buffer sizes we ask SDL for (it may choose another count).
constexpr std::uint32_t kMinDeviceFrames = 32;
constexpr std::uint32_t kMaxDeviceFrames = 8192;
constexpr int kPreferredRate = 48000;
constexpr Uint8 kPreferredChannels = 2;
/// Clock positions are in 100-nanosecond units of played sound: finer than a frame, so that the time read
/// from the clock moves smoothly between frames.
constexpr std::uint64_t kClockFrequency = 10'000'000;
/// How long a sound server may take to answer before SDL's own output is tried instead.
constexpr std::chrono::milliseconds kServerTimeout{2000};
/// The period the clock reckons a sound server's reports in (5 ms), and the sink's share of the stream on
/// PulseAudio: beside the player's buffer, the least the sink needs to take our sound in time.
constexpr std::uint32_t kServerPeriodFrames = 240;
/// The sink's share asked of PipeWire's layer (5.3 ms): it becomes the period of the server's whole graph, as a
/// low-latency client's request does; a machine that cannot hold it shows so by an underflow, and the buffer
/// is widened then.
constexpr std::uint32_t kPipeWirePeriodFrames = 256;
/// The shortest way through a server's stream asked for (2 ms): a shorter one leaves the sink a few frames.
constexpr std::uint32_t kLeastServerFrames = 96;
/// The server is asked for a fresh timing report this often: the clock follows it.
constexpr std::chrono::milliseconds kServerReportAge{20};
/// The period a stream of PipeWire's own asks its graph for (5.3 ms): what the sink takes from it at once, and
/// how often the render thread is woken to refill.
constexpr std::uint32_t kPipeWireStreamPeriod = 256;
/// The longest a PipeWire stream may take to come up.
constexpr std::chrono::milliseconds kStreamTimeout{5000};
/// A PipeWire graph that has not asked for this long (or four of its periods) stood: its sound had a hole.
constexpr double kGraphStoodAfter = 0.02;

/// Whether the output goes straight to the desktop's sound server: unless SDL_AUDIODRIVER names one of
/// SDL's drivers, which then plays it.
bool wants_sound_server() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver == nullptr || driver[0] == '\0';
}

/// Whether PipeWire gets a stream of its own library (`use_pipewire_stream`).
std::atomic<bool> g_pipewire_stream{true};
}  // namespace

// ---- WaitableEvents ----

WaitableEvents::WaitableEvents(std::size_t count) : signalled_(count, false) {}

void WaitableEvents::signal(std::size_t index) {
  {
    auto lock = lock_with_timeout(m_);
    signalled_.at(index) = true;
  }
  cv_.notify_all();
}

std::optional<std::size_t> WaitableEvents::wait_any(std::chrono::nanoseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto lock = lock_with_timeout(m_);
  for (;;) {
    // Lowest index first, as a wait for several events reports it.
    for (std::size_t i = 0; i < signalled_.size(); ++i) {
      if (signalled_[i]) {
        signalled_[i] = false;
        return i;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    cv_.wait_until(lock, deadline);
  }
}

// ---- test hook ----

namespace {
std::atomic<AudioStallHook> g_stall_hook{nullptr};
std::atomic<std::uint64_t> g_calm_ns{50'000'000'000};
}  // namespace

void set_calm_before_narrowing(Duration calm) noexcept {
  g_calm_ns.store(calm.secs * 1'000'000'000ull + calm.nanos, std::memory_order_relaxed);
}

Duration calm_before_narrowing() noexcept { return Duration::from_nanos(g_calm_ns.load(std::memory_order_relaxed)); }

void use_pipewire_stream(bool own) noexcept { g_pipewire_stream.store(own, std::memory_order_relaxed); }

void set_audio_stall_hook(AudioStallHook hook) noexcept { g_stall_hook.store(hook, std::memory_order_release); }

void audio_stall_point(AudioThreadPoint point) noexcept {
  if (const auto hook = g_stall_hook.load(std::memory_order_acquire)) hook(point);
}

Duration duration_from_hns(std::int64_t hns) noexcept {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(hns, std::int64_t{100}, &ns) || ns < 0) ns = 0;
  return Duration::from_nanos(static_cast<std::uint64_t>(ns));
}

// ---- SDL's audio calls, one caller at a time ----

namespace {
/// SDL's audio subsystem is not safe to enter from two threads at once: its start, opens and closes take turns
/// (a start given up while its device still opens goes on beside the reopen of the output that replaced it).
std::atomic<bool> g_sdl_audio_busy{false};
/// An open that finds another under way waits this long for its turn, then gives up this try (the render
/// thread tries again later): a device that hangs in its open holds up nobody else's.
constexpr std::chrono::milliseconds kOpenTurnWait{200};
/// A close waits longer for its turn: it cannot be put off.
constexpr std::chrono::milliseconds kCloseTurnWait{2000};

class SdlAudioTurn {
 public:
  explicit SdlAudioTurn(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      bool expected = false;
      if (g_sdl_audio_busy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        taken_ = true;
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~SdlAudioTurn() {
    if (taken_) g_sdl_audio_busy.store(false, std::memory_order_release);
  }
  SdlAudioTurn(const SdlAudioTurn&) = delete;
  SdlAudioTurn& operator=(const SdlAudioTurn&) = delete;
  bool taken() const noexcept { return taken_; }

 private:
  bool taken_ = false;
};
}  // namespace

// ---- AudioDevice: the SDL device, the ring our render thread fills and its callback drains ----

class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice() {
    if (silent) {
      stop_pacing();
      return;
    }
    if (pulse || pipewire) {
      // The library's thread is ended first: no fill reaches this object afterwards.
      pipewire.reset();
      pulse.reset();
      return;
    }
    const SdlAudioTurn turn(kCloseTurnWait);
    // A callback must never reach this object once it is gone: past the wait it is closed all the same.
    if (!turn.taken()) log::warn(kTarget, "SDL のオーディオデバイスを、別の出力を開き終わるのを待たずに閉じます。");
    // Closing waits for a running callback, so nothing reaches this object afterwards.
    if (id != 0) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static void SDLCALL callback(void* user, Uint8* stream, int len) {
    static_cast<AudioDevice*>(user)->drain(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(len));
  }

  bool lost() const {
    if (pulse) return pulse->failed();
    if (pipewire) return pipewire->failed();
    return started && !silent && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
  }

  /// Keeps the callback from running (SDL's device lock, the server library's, or the silent device's own).
  void lock_callback() {
    if (silent) {
      silent_guard = lock_with_timeout(silent_m);
    } else if (pulse) {
      pulse->lock();
    } else if (pipewire) {
      pipewire->lock();
    } else {
      SDL_LockAudioDevice(id);
    }
  }
  void unlock_callback() {
    if (silent) {
      silent_guard.unlock();
    } else if (pulse) {
      pulse->unlock();
    } else if (pipewire) {
      pipewire->unlock();
    } else {
      SDL_UnlockAudioDevice(id);
    }
  }

  /// The silent device's callback thread: asks for a device buffer every period, as a device's clock would,
  /// and throws the sound away.
  Result<void> start_pacing() {
    pacing.store(true, std::memory_order_release);
    auto thread = spawn_thread("silent_audio", [this] {
      const auto period = std::chrono::duration<double>(static_cast<double>(spec.samples) / spec.freq);
      std::vector<std::byte> out(static_cast<std::size_t>(spec.samples) * format.block_align);
      auto next = std::chrono::steady_clock::now();
      while (pacing.load(std::memory_order_acquire)) {
        {
          auto g = lock_with_timeout(silent_m);
          drain(out.data(), out.size());
        }
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        // A thread woken late plays on from now, as a device does after a stall, rather than in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (now > next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * 4)) next = now;
        sleep_until(next);
      }
    });
    if (!thread) {
      pacing.store(false, std::memory_order_release);
      return fail(thread.error());
    }
    pacer = std::move(*thread);
    return {};
  }
  void stop_pacing() {
    pacing.store(false, std::memory_order_release);
    if (pacer.joinable()) join_thread(pacer);
  }

  /// Frames written and not yet taken; 0 while the device has run ahead of the render thread. For PipeWire's
  /// graph also what it has still to play of the period it took last: its sink plays that period out as its
  /// clock runs, and the frames written beyond are due only at its next call.
  std::uint32_t padding() const {
    if (pulse) return server_padding;
    const std::uint64_t w = written.load(std::memory_order_acquire);
    const std::uint64_t t = taken.load(std::memory_order_acquire);
    const auto held = w > t ? static_cast<std::uint32_t>(w - t) : 0;
    if (!pipewire) return held;
    return held + graph_period_left(timer::PerformanceCounter::now());
  }
  /// Frames of the graph's last period that its sink has yet to play at counter time `now` (none before its
  /// first call).
  std::uint32_t graph_period_left(double now) const {
    const double at = graph_called_at.load(std::memory_order_acquire);
    if (at <= 0.0 || !graph_on_pace.load(std::memory_order_relaxed)) return 0;
    const double period = pipewire->period_frames();
    return static_cast<std::uint32_t>(std::clamp(period - (now - at) * format.samples_per_sec, 0.0, period));
  }

  void copy_into_ring(const std::byte* src, std::uint64_t at, std::uint32_t frames) {
    const std::size_t align = format.block_align;
    const std::size_t start = static_cast<std::size_t>(at % capacity);
    const std::size_t first = std::min<std::size_t>(frames, capacity - start);
    if (src) {
      std::memcpy(ring.data() + start * align, src, first * align);
      std::memcpy(ring.data(), src + first * align, (frames - first) * align);
    } else {
      std::memset(ring.data() + start * align, 0, first * align);
      std::memset(ring.data(), 0, (frames - first) * align);
    }
  }

  /// PipeWire's graph asks for the frames its sink plays next; the first of them is heard after the delay the
  /// graph reports (the clock is set up with none).
  static void fill_pipewire(void* user, std::byte* out, std::size_t bytes) {
    auto* d = static_cast<AudioDevice*>(user);
    // A graph that did not run for several of its periods (its server was held up) left a hole in the sound
    // that nobody reports: a stand of the sound, told as the clock's jumps are.
    const double now = timer::PerformanceCounter::now();
    const double period = static_cast<double>(d->pipewire->period_frames()) / d->format.samples_per_sec;
    if (d->last_fill_at > 0.0 && now - d->last_fill_at > std::max(kGraphStoodAfter, 4.0 * period)) {
      d->graph_stands.fetch_add(1, std::memory_order_relaxed);
    }
    // Calls closer together than most of a period are the graph catching up (after a stand): its sink plays
    // none of those periods out, and the render thread refills at once.
    const bool called_before = d->last_fill_at > 0.0;
    const bool on_pace = called_before && now - d->last_fill_at >= kOnPace * period;
    d->graph_on_pace.store(on_pace, std::memory_order_relaxed);
    d->last_fill_at = now;
    d->graph_called_at.store(now, std::memory_order_release);
    // A period the graph played without us is a hole in the sound as a ring that ran short is, but not one a
    // wider ring would have filled: the ring held the sound, the graph did not ask for it in time.
    if (const std::uint64_t missed = d->pipewire->take_missed_frames(); missed != 0) {
      // Its silence lies before the frame it takes now.
      d->graph_miss_frame.store(d->taken.load(std::memory_order_relaxed), std::memory_order_relaxed);
      d->graph_misses.fetch_add(1, std::memory_order_release);
      d->shortfalls.fetch_add(1, std::memory_order_release);
    }
    // Periods asked for back to back, faster than the sink plays them, are the graph making up for its own
    // stand: what the ring had not yet got for them is its hole too, which a longer ring would only delay.
    d->drain(out, bytes, static_cast<double>(d->pipewire->sink_delay_frames()), !on_pace && called_before);
  }

  /// `graph_delay`: for PipeWire's graph, which says itself where its sound is, the frames from the first it takes
  /// now to the one heard (its report); else none, and the clock reckons from the callbacks.
  /// `graph_catching_up`: a hole in these frames is the graph's own (`graph_misses`).
  void drain(std::byte* out, std::size_t bytes, std::optional<double> graph_delay = std::nullopt,
             bool graph_catching_up = false) {
    if (!pipewire) audio_stall_point(AudioThreadPoint::DeviceCallback);
    // Stamped on entry: the device asked for these frames now, however long the copy takes.
    const double stamp = timer::PerformanceCounter::now();
    const std::size_t align = format.block_align;
    const std::uint64_t frames = bytes / align;
    const std::uint64_t r = taken.load(std::memory_order_relaxed);
    const std::uint64_t w = written.load(std::memory_order_acquire);
    const std::uint64_t n = std::min<std::uint64_t>(frames, w > r ? w - r : 0);
    const std::size_t start = static_cast<std::size_t>(r % std::max<std::uint32_t>(capacity, 1));
    const std::size_t first = std::min<std::size_t>(n, capacity - start);
    if (n > 0) {
      std::memcpy(out, ring.data() + start * align, first * align);
      std::memcpy(out + first * align, ring.data(), (n - first) * align);
    }
    // Frames the ring could not give (our render thread fell behind) play as silence, and count as played:
    // the render thread skips them, so that the stream stays on the clock.
    std::memset(out + n * align, 0, bytes - n * align);
    // The frames taken are published before the shortfall they make, and a miss before the shortfall it
    // explains: the render thread reads the counts first, then the position.
    taken.store(r + frames, std::memory_order_release);
    if (n < frames) {
      if (graph_catching_up) graph_misses.fetch_add(1, std::memory_order_release);
      shortfalls.fetch_add(1, std::memory_order_release);
    }
    {
      auto g = lock_with_timeout(clock_m);
      if (clock) {
        // The graph's pace is measured over a second or more, as a server's reports are, not learnt from the
        // first callbacks of a stream that is still settling.
        if (graph_delay) {
          clock->on_report(static_cast<double>(r) - *graph_delay, stamp);
        } else {
          clock->on_callback(frames, stamp);
        }
        published->publish(clock->line());
      }
    }
    if (event.events) event.events->signal(event.index);
  }

  /// What the server's stream asks for is our padding. When the server has said it ran dry, the frames it has
  /// taken beyond the last we wrote it played as silence (ours came too late): the render thread skips them, so
  /// that what it writes next is not dropped too. Only then: the read position carried on from a report runs
  /// ahead of the sound by what the sink renders ahead, and a server that is merely slow to ask must not have
  /// silence written into its stream. (How much a server asks for says nothing of it either: PipeWire's layer
  /// asks in whole quanta.) The skip reaches as far again as the sink renders ahead: a server given frames
  /// behind where it reads rewinds the sink to play them, and everything after would then be heard that much
  /// later. The read position is carried on from a report and may fall short by up to that much; what lies
  /// beyond it is never rewound to.
  Result<void> poll_server() {
    auto asked = pulse->writable_frames();
    if (!asked) return fail(asked.error());
    // What the server holds of ours: its buffer less what it asks for; the render thread fills up to its own
    // share of it.
    const std::uint64_t buffer = pulse->layout().buffer;
    // (Beyond our own share once it was narrowed: nothing more is written until that has drained.)
    const std::uint64_t held = buffer - std::min<std::uint64_t>(*asked, buffer);
    server_padding = static_cast<std::uint32_t>(held);
    server_missed = 0;
    const std::uint64_t underflows = pulse->underflows();
    if (underflows == underflows_seen) return {};
    underflows_seen = underflows;
    // Where the server ran dry, on the timeline (where it says so).
    const std::int64_t dry_at = pulse->underflow_frame();
    server_dry_at =
        dry_at >= 0 ? first_frame + static_cast<std::uint64_t>(dry_at) : written.load(std::memory_order_relaxed);
    const PulseOutput::Heard heard = pulse->heard();
    if (heard.known && heard.playing) {
      const double taken = static_cast<double>(first_frame) + heard.read +
                           (timer::PerformanceCounter::now() - heard.at) * format.samples_per_sec;
      const double ours = static_cast<double>(written.load(std::memory_order_relaxed));
      const double sink_ahead = std::max(0.0, heard.read - heard.frames);
      if (taken > ours) server_missed = static_cast<std::uint64_t>(taken - ours + sink_ahead);
    }
    return {};
  }

  /// The server's report of where its sound is, followed by the clock and published (render thread).
  void follow_server() {
    pulse->refresh_timing(kServerReportAge);
    const PulseOutput::Heard heard = pulse->heard();
    if (!heard.known) return;
    const double now = timer::PerformanceCounter::now();
    // Carried to now at the device's rate while the sink plays; a stream the sink does not play yet stands.
    const double frames = heard.frames + (heard.playing ? (now - heard.at) * format.samples_per_sec : 0.0);
    if (!heard.playing && frames <= 0.0) return;
    const double on_timeline = static_cast<double>(first_frame) + frames;
    if (heard.playing && heard.sink > server_sink.load(std::memory_order_relaxed)) {
      server_sink.store(heard.sink, std::memory_order_relaxed);
    }
    auto g = lock_with_timeout(clock_m);
    if (!clock) return;
    clock->on_report(on_timeline, now);
    published->publish(clock->line());
    server_lead.store(std::max(0.0, static_cast<double>(written.load(std::memory_order_relaxed)) - on_timeline),
                      std::memory_order_relaxed);
  }

  /// The most frames the device played without ours at one time (what the render thread skipped), since the render
  /// thread last asked (`AudioRenderClient::take_shortfall`).
  void note_shortfall(std::uint64_t frames) {
    const auto f = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
    std::uint32_t seen = short_by.load(std::memory_order_relaxed);
    while (f > seen && !short_by.compare_exchange_weak(seen, f, std::memory_order_relaxed)) {
    }
  }
  std::atomic<std::uint32_t> short_by{0};

  /// The desktop's sound server, when the output goes there through its PulseAudio interface (else PipeWire's
  /// own, SDL's device, or none).
  std::unique_ptr<PulseOutput> pulse;
  /// PipeWire through its own client library: its graph takes our ring's frames as an SDL device does.
  std::unique_ptr<PipeWireOutput> pipewire;
  /// The fill a widening or a narrowing asked for (PipeWire's own stream; 0: none), taken up with
  /// `use_buffer_size`.
  std::uint32_t asked_fill = 0;
  /// A sound server's stream as it was opened: the whole way asked for, and our share of it.
  std::uint32_t opened_total = 0;
  std::uint32_t opened_fill = 0;
  /// Counter time of the graph's last call (its thread only; 0 while stopped), and the times it stood.
  double last_fill_at = 0.0;
  /// The same for the render thread (0 before the stream's first call), and whether the graph keeps its pace.
  std::atomic<double> graph_called_at{0.0};
  std::atomic<bool> graph_on_pace{false};
  static constexpr double kOnPace = 0.75;
  std::atomic<std::uint64_t> graph_stands{0};
  std::uint32_t server_padding = 0;
  std::uint64_t server_missed = 0;
  /// The timeline frame where the server last said it ran dry.
  std::uint64_t server_dry_at = 0;
  /// Frames the next write leaves out (the server played them as silence already).
  std::uint64_t server_skip = 0;
  /// The server's underflow reports taken into account so far.
  std::uint64_t underflows_seen = 0;
  /// Frames written ahead of the one heard, at the last report: what the server says the output latency is.
  std::atomic<double> server_lead{0.0};
  /// The most the server's reports said its sink held beyond the read position.
  std::atomic<double> server_sink{0.0};
  /// What the render thread keeps written ahead of the server's read position: the player's buffer less the
  /// sink's share, also where the server keeps room for more (PipeWire's layer keeps three of its periods).
  std::uint32_t server_fill = 0;
  /// The timeline's frame this device's first frame is (a device that took over from a lost one).
  std::uint64_t first_frame = 0;

  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec spec{};
  AudioFormat format;
  /// No device: our own thread takes the sound at the device's pace (`AudioClient::create_silent`).
  bool silent = false;
  sync::TimedMutex silent_m;
  /// Held while `lock_callback` keeps the silent device's thread out.
  std::unique_lock<sync::TimedMutex> silent_guard;
  std::atomic<bool> pacing{false};
  std::thread pacer;

  bool initialized = false;
  bool started = false;
  EventHandle event;

  // The ring, in the device's format; positions count frames since the last reset. `buffer_frames` is the
  // buffer size the client was initialized with; the ring has room for more, up to `capacity`.
  std::vector<std::byte> ring;
  std::uint32_t capacity = 0;
  std::uint32_t buffer_frames = 0;
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> taken{0};
  std::vector<std::byte> staging;
  std::uint32_t staged = 0;
  std::atomic<std::uint64_t> shortfalls{0};
  std::atomic<std::uint64_t> graph_misses{0};
  std::atomic<std::uint64_t> graph_miss_frame{0};

  // The clock: frames played, from the callbacks (silence the ring could not give counts, the device played
  // it). Set up once the device's buffer is known; only the callback and the render thread's set-up and
  // reset take the lock, readers go through `published`.
  sync::TimedMutex clock_m;
  std::optional<PlayClock> clock;
  std::shared_ptr<PublishedClock> published = std::make_shared<PublishedClock>();
  // The render thread's last position handed out and when the clock reached it.
  std::uint64_t last_position = UINT64_MAX;
  std::uint64_t last_position_counter = 0;
};

// ---- AudioRenderClient ----

Result<std::span<std::byte>> AudioRenderClient::get_buffer(std::uint32_t frames) {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.lost()) return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  if (d.staged != 0) return fail(audclnt::E_OUT_OF_ORDER, "AUDCLNT_E_OUT_OF_ORDER");
  // (A sound server's stream is written into the server's own memory: only the staging's size bounds it.)
  const std::uint32_t room = d.pulse ? d.capacity : d.capacity - std::min(d.capacity, d.padding());
  if (frames > room) return fail(audclnt::E_BUFFER_TOO_LARGE, "AUDCLNT_E_BUFFER_TOO_LARGE");
  d.staged = frames;
  return std::span<std::byte>(d.staging.data(), static_cast<std::size_t>(frames) * d.format.block_align);
}

Result<void> AudioRenderClient::release_buffer(std::uint32_t frames, std::uint32_t flags) {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (frames > d.staged) return fail(hresult::E_INVALIDARG, "E_INVALIDARG");
  d.staged = 0;
  const std::uint64_t w = d.written.load(std::memory_order_relaxed);
  if (d.pulse) {
    const std::size_t bytes = static_cast<std::size_t>(frames) * d.format.block_align;
    if ((flags & audclnt::BUFFERFLAGS_SILENT) != 0) std::memset(d.staging.data(), 0, bytes);
    if (auto sent = d.pulse->write(std::span(d.staging.data(), bytes), std::exchange(d.server_skip, 0)); !sent) {
      return sent;
    }
    d.written.store(w + frames, std::memory_order_release);
    d.server_padding += frames;
    // What the server says of its sound now that it holds these frames too.
    d.follow_server();
    return {};
  }
  d.copy_into_ring((flags & audclnt::BUFFERFLAGS_SILENT) != 0 ? nullptr : d.staging.data(), w, frames);
  d.written.store(w + frames, std::memory_order_release);
  return {};
}

std::uint64_t AudioRenderClient::next_frame() const noexcept {
  return device_->written.load(std::memory_order_acquire);
}

AudioRenderClient::Hole AudioRenderClient::catch_up() noexcept {
  auto& d = *device_;
  if (d.pulse) {
    // The server played silence where our frames came too late: the next ones are written past them.
    if (!d.poll_server() || d.server_missed == 0) return {d.server_dry_at, 0};
    const std::uint64_t missed = std::exchange(d.server_missed, 0);
    d.note_shortfall(missed);
    d.server_skip += missed;
    d.written.store(d.written.load(std::memory_order_relaxed) + missed, std::memory_order_release);
    return {d.server_dry_at, missed};
  }
  // Only this thread writes `written`; the callback may move `taken` on meanwhile, which the next call sees.
  const std::uint64_t w = d.written.load(std::memory_order_relaxed);
  const std::uint64_t t = d.taken.load(std::memory_order_acquire);
  if (t <= w) return {w, 0};
  d.written.store(t, std::memory_order_release);
  d.note_shortfall(t - w);
  return {w, t - w};
}

std::uint32_t AudioRenderClient::take_shortfall() noexcept {
  return device_->short_by.exchange(0, std::memory_order_relaxed);
}

std::uint64_t AudioRenderClient::shortfalls() const noexcept {
  if (device_->pulse) return device_->pulse->underflows();
  return device_->shortfalls.load(std::memory_order_acquire);
}

std::uint64_t AudioRenderClient::graph_misses() const noexcept {
  return device_->graph_misses.load(std::memory_order_acquire);
}

std::uint64_t AudioRenderClient::graph_miss_frame() const noexcept {
  return device_->graph_miss_frame.load(std::memory_order_relaxed);
}

// ---- AudioClock ----

Result<AudioClock::Position> AudioClock::get_position() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  const double now = timer::PerformanceCounter::now();
  const double frames = d.published->read().position_at(now);
  const auto position = sat_cast<std::uint64_t>(std::floor(frames / d.format.samples_per_sec * kClockFrequency));
  // A position seen before carries the moment the clock reached it: while the device stands (nothing taken,
  // nothing played) the time read from it stands too.
  if (position != d.last_position) {
    d.last_position = position;
    d.last_position_counter = sat_cast<std::uint64_t>(now * 1e7);
  }
  return Position{position, d.last_position_counter};
}

Result<std::uint64_t> AudioClock::get_frequency() {
  if (device_->format.samples_per_sec == 0) return fail(hresult::E_UNEXPECTED, "E_UNEXPECTED");
  return kClockFrequency;
}

std::shared_ptr<const PublishedClock> AudioClock::published() const { return device_->published; }

namespace {
/// What a server's sink holds beyond the read position: its configured latency, or the most its reports said.
std::uint32_t server_sink_frames(const AudioDevice& d) {
  const auto reported = static_cast<std::uint32_t>(std::ceil(d.server_sink.load(std::memory_order_relaxed)));
  return std::max(d.pulse->layout().sink_latency, reported);
}
}  // namespace

std::uint32_t AudioClock::hold_frames() const noexcept {
  if (device_->pulse) return server_sink_frames(*device_);
  if (device_->pipewire) return device_->pipewire->sink_delay_frames();
  return device_->spec.samples;
}

std::uint32_t AudioClock::lead_frames() const noexcept {
  // A device that takes a whole buffer at a time holds it while the one before is heard; a server's sink
  // holds its latency's worth.
  if (device_->pulse) return server_sink_frames(*device_);
  // PipeWire's graph plays a period after its delay; the period itself is in the padding.
  if (device_->pipewire) return device_->pipewire->sink_delay_frames();
  return 2 * device_->spec.samples;
}

std::optional<double> AudioClock::reported_lead() const noexcept {
  if (!device_->pulse) return std::nullopt;
  return device_->server_lead.load(std::memory_order_relaxed);
}

void AudioClock::follow_device() {
  if (device_->pulse) device_->follow_server();
}

std::uint64_t AudioClock::jumps() const {
  const std::uint64_t stands = device_->graph_stands.load(std::memory_order_relaxed);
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
std::shared_ptr<AudioDevice> server_device(std::unique_ptr<PulseOutput> server);
Result<std::pair<std::string, std::shared_ptr<AudioDevice>>> open_sdl_device(std::uint32_t device_frames,
                                                                             const AudioFormat* exact);
}  // namespace

Result<AudioClient> AudioClient::create(std::uint32_t device_frames) {
  if (wants_sound_server()) {
    auto server = PulseOutput::connect(kServerTimeout);
    if (server) {
      log::info(kTarget, "サウンドサーバーに出力します。");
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

namespace {
/// The server's stream: PipeWire's own where the server is PipeWire and its library answers (its PulseAudio
/// layer keeps three of its periods whatever a stream asks), else through the PulseAudio interface.
std::shared_ptr<AudioDevice> server_device(std::unique_ptr<PulseOutput> server) {
  static_assert(PipeWireOutput::kRate == PulseOutput::kRate && PipeWireOutput::kChannels == PulseOutput::kChannels);
  auto device = std::make_shared<AudioDevice>();
  device->spec.freq = static_cast<int>(PulseOutput::kRate);
  device->spec.channels = PulseOutput::kChannels;
  device->spec.format = AUDIO_F32SYS;
  device->spec.samples = static_cast<Uint16>(kServerPeriodFrames);
  device->format = AudioFormat::ieee_float(PulseOutput::kChannels, PulseOutput::kRate);
  if (server->is_pipewire() && g_pipewire_stream.load(std::memory_order_relaxed)) {
    auto own = PipeWireOutput::connect(kServerTimeout);
    if (own) {
      log::info(kTarget, "PipeWire に直接出力します。");
      device->pipewire = std::move(*own);
      device->spec.samples = static_cast<Uint16>(kPipeWireStreamPeriod);
      return device;
    }
    log::info(kTarget, "PipeWire に直接つながりませんでした。PulseAudio の層を通して出力します。({})", own.error());
  }
  device->pulse = std::move(server);
  return device;
}

/// SDL's default device; in `exact`'s rate and channels when given (SDL converts), else in the device's own.
Result<std::pair<std::string, std::shared_ptr<AudioDevice>>> open_sdl_device(std::uint32_t device_frames,
                                                                             const AudioFormat* exact) {
  // The device made here is closed (on a failure too) only after this turn has ended.
  std::shared_ptr<AudioDevice> device;
  const SdlAudioTurn turn(kOpenTurnWait);
  if (!turn.taken()) return fail(hresult::E_FAIL, "SDL: another output is being opened or closed");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    const std::string err = SDL_GetError();
    log::error(kTarget, "SDL_InitSubSystem(SDL_INIT_AUDIO): {}", err);
    return fail(hresult::E_FAIL, fmt::format("SDL_InitSubSystem(SDL_INIT_AUDIO): {}", err));
  }
  device = std::make_shared<AudioDevice>();

  std::string name = "Unknown";
  char* default_name = nullptr;
  SDL_AudioSpec default_spec{};
  if (SDL_GetDefaultAudioInfo(&default_name, &default_spec, 0) == 0 && default_name != nullptr) {
    if (default_name[0] != '\0') name = default_name;
    SDL_free(default_name);
  }

  SDL_AudioSpec want{};
  want.freq = exact ? static_cast<int>(exact->samples_per_sec) : kPreferredRate;
  want.format = AUDIO_F32SYS;
  want.channels = exact ? static_cast<Uint8>(exact->channels) : kPreferredChannels;
  // Drivers take powers of two best.
  want.samples = static_cast<Uint16>(std::bit_ceil(std::clamp(device_frames, kMinDeviceFrames, kMaxDeviceFrames)));
  want.callback = &AudioDevice::callback;
  want.userdata = device.get();
  // The mixer works in whatever rate and channel count the device has; SDL converts nothing but the
  // sample type, which stays float. A device opened again keeps the mixer's.
  const int changes =
      exact ? SDL_AUDIO_ALLOW_SAMPLES_CHANGE
            : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
  device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &device->spec, changes);
  if (device->id == 0) {
    const std::string err = SDL_GetError();
    log::error(kTarget, "SDL_OpenAudioDevice: {}", err);
    return fail(hresult::E_FAIL, fmt::format("SDL_OpenAudioDevice: {}", err));
  }
  if (device->spec.channels == 0 || device->spec.freq <= 0 || device->spec.samples == 0) {
    log::error(kTarget, "SDL_OpenAudioDevice: unusable device format");
    return fail(hresult::E_FAIL, "SDL_OpenAudioDevice: unusable device format");
  }
  if (const char* driver = SDL_GetCurrentAudioDriver()) log::info(kTarget, "SDL の出力ドライバー: {}", driver);
  device->format = AudioFormat::ieee_float(device->spec.channels, static_cast<std::uint32_t>(device->spec.freq));
  return std::pair{std::move(name), std::move(device)};
}
}  // namespace

AudioClient AudioClient::create_silent(std::uint32_t device_frames) {
  auto device = std::make_shared<AudioDevice>();
  device->silent = true;
  device->spec.freq = kPreferredRate;
  device->spec.channels = kPreferredChannels;
  device->spec.format = AUDIO_F32SYS;
  device->spec.samples =
      static_cast<Uint16>(std::bit_ceil(std::clamp(device_frames, kMinDeviceFrames, kMaxDeviceFrames)));
  device->format = AudioFormat::ieee_float(kPreferredChannels, static_cast<std::uint32_t>(kPreferredRate));
  return AudioClient(std::string(kSilentDeviceName), std::move(device));
}

Result<AudioFormat> AudioClient::get_mix_format() { return device_->format; }

Result<std::array<std::int64_t, 2>> AudioClient::get_device_period_raw() {
  const double hns = static_cast<double>(device_->spec.samples) * 1e7 / device_->spec.freq;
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
  if (buffer_duration < 0) return fail(audclnt::E_BUFFER_SIZE_ERROR, "AUDCLNT_E_BUFFER_SIZE_ERROR");
  // At most a second: a longer buffer only delays every sound.
  const auto asked =
      std::min(round_sat<std::uint32_t>(static_cast<double>(buffer_duration) * d.format.samples_per_sec / 1e7),
               d.format.samples_per_sec);
  if (d.pulse) {
    // The buffer the player chose is the whole way from a frame written to its being heard: the sink's share
    // is a quarter of it (at most a period), the server's buffer keeps the rest. The server tells how it split
    // them (the log's line), and the delay follows what it says.
    const std::uint32_t period = d.spec.samples;
    const std::uint32_t total = std::max(asked, kLeastServerFrames);
    const std::uint32_t sink =
        std::min(d.pulse->is_pipewire() ? kPipeWirePeriodFrames : kServerPeriodFrames, total / 4);
    auto opened = d.pulse->open_stream(total, sink, [device = &d] {
      if (device->event.events) device->event.events->signal(device->event.index);
    });
    if (!opened) {
      log::error(kTarget, "{}", opened.error());
      return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("AUDCLNT_E_DEVICE_INVALIDATED: {}", opened.error()));
    }
    const PulseOutput::Layout layout = d.pulse->layout();
    log::info(kTarget, "サウンドサーバーのバッファ: {}frames, シンクの遅延: {}frames, 周期: {}frames", layout.buffer,
              layout.sink_latency, layout.period);
    // PipeWire's layer takes a stream's sound a period ahead of its graph and keeps three periods: it gets them.
    d.server_fill = d.pulse->is_pipewire() ? layout.buffer : std::max(total - sink, period);
    d.opened_total = total;
    d.opened_fill = d.server_fill;
    d.buffer_frames = std::max<std::uint32_t>(std::min(layout.buffer, d.server_fill), period);
    d.capacity = d.buffer_frames * kBufferGrowth;
    d.staging.assign(static_cast<std::size_t>(d.capacity) * d.format.block_align, std::byte{0});
  } else if (d.pipewire) {
    // The buffer the player chose is the whole way from a frame written to its being heard, as on a server's
    // stream: the graph's delay (once it has said it) beside our fill, which counts the period the sink plays
    // (`padding`). The render thread refills that much before the graph's next call, at least half a period
    // before it: the time it has to come late in (with a millisecond, a busy machine broke the sound up every
    // few periods, the graph's own calls wandering by as much).
    const std::uint32_t period = d.spec.samples;
    const std::uint32_t sink = d.pipewire->sink_delay_frames();
    d.buffer_frames = std::max(asked > sink ? asked - sink : 0, period + period / 2);
    d.capacity = d.buffer_frames * kBufferGrowth;
    d.ring.assign(static_cast<std::size_t>(d.capacity) * d.format.block_align, std::byte{0});
    d.staging.assign(d.ring.size(), std::byte{0});
  } else {
    // The callback takes a whole device buffer at a time: one more lets our thread refill while it plays.
    d.buffer_frames = std::max<std::uint32_t>(asked, d.spec.samples) + d.spec.samples;
    d.capacity = d.buffer_frames * kBufferGrowth;
    d.ring.assign(static_cast<std::size_t>(d.capacity) * d.format.block_align, std::byte{0});
    d.staging.assign(d.ring.size(), std::byte{0});
  }
  {
    // When the device asks for a buffer, the one it asked for last is still waiting to be heard, and so is
    // whatever the sound server holds; SDL tells the first (its obtained buffer) but has no way to ask the
    // server for the second, so the clock leaves it out.
    auto g = lock_with_timeout(d.clock_m);
    // PipeWire's graph says itself where its sound is (each call, with its delay): the clock takes that as a
    // server's report.
    d.clock.emplace(d.format.samples_per_sec, d.spec.samples, d.spec.samples);
  }
  if (d.pipewire) {
    auto opened = d.pipewire->open_stream(d.spec.samples, &AudioDevice::fill_pipewire, &d, kStreamTimeout);
    if (!opened) {
      log::error(kTarget, "{}", opened.error());
      return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("AUDCLNT_E_DEVICE_INVALIDATED: {}", opened.error()));
    }
    log::info(kTarget, "PipeWire のストリーム: 周期 {}frames, バッファ {}frames", d.spec.samples, d.buffer_frames);
  }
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
  device_->lock_callback();
  device_->event = std::move(event);
  device_->unlock_callback();
  return {};
}

Result<void> AudioClient::start() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.started) return fail(audclnt::E_NOT_STOPPED, "AUDCLNT_E_NOT_STOPPED");
  if (d.silent) {
    if (auto paced = d.start_pacing(); !paced) return paced;
  } else if (d.pulse) {
    if (auto run = d.pulse->start(); !run) return run;
  } else if (d.pipewire) {
    d.lock_callback();
    d.last_fill_at = 0.0;
    d.graph_called_at.store(0.0, std::memory_order_release);
    d.unlock_callback();
    if (auto run = d.pipewire->start(); !run) return run;
  } else if (SDL_GetAudioDeviceStatus(d.id) == SDL_AUDIO_STOPPED) {
    return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  }
  d.started = true;
  if (!d.silent && !d.pulse && !d.pipewire) SDL_PauseAudioDevice(d.id, 0);
  // Let the render thread fill the ring before the first callback takes from it.
  if (d.event.events) d.event.events->signal(d.event.index);
  return {};
}

Result<void> AudioClient::stop() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.silent) {
    d.stop_pacing();
  } else if (d.pulse) {
    static_cast<void>(d.pulse->stop());
  } else if (d.pipewire) {
    static_cast<void>(d.pipewire->stop());
  } else {
    SDL_PauseAudioDevice(d.id, 1);
  }
  d.started = false;
  return {};
}

Result<void> AudioClient::reset() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.started) return fail(audclnt::E_NOT_STOPPED, "AUDCLNT_E_NOT_STOPPED");
  d.lock_callback();
  d.written.store(0);
  d.taken.store(0);
  d.staged = 0;
  {
    auto g = lock_with_timeout(d.clock_m);
    // The published line stays: readers of a device that has been stopped keep a clock that runs on.
    if (d.clock) d.clock->reset();
    d.last_position = UINT64_MAX;
    d.last_position_counter = 0;
  }
  d.unlock_callback();
  return {};
}

Result<std::uint32_t> AudioClient::get_current_padding() {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  if (d.lost()) return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  return d.padding();
}

Result<std::uint32_t> AudioClient::get_buffer_size() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  // A sound server's as it has it now (a wider one once it has answered); the render thread fills to it only
  // once it has taken it up (`use_buffer_size`).
  if (device_->pulse) return std::min({device_->capacity, device_->pulse->layout().buffer, device_->server_fill});
  if (device_->pipewire) return device_->asked_fill != 0 ? device_->asked_fill : device_->buffer_frames;
  return device_->buffer_frames;
}

void AudioClient::use_buffer_size(std::uint32_t frames) noexcept {
  device_->buffer_frames = std::min(device_->capacity, frames);
}

bool AudioClient::is_sound_server() const noexcept { return device_->pulse != nullptr || device_->pipewire != nullptr; }

bool AudioClient::is_graph_stream() const noexcept { return device_->pipewire != nullptr; }

std::uint32_t AudioClient::graph_period_frames() const noexcept {
  return device_->pipewire ? device_->pipewire->period_frames() : 0;
}

std::optional<double> AudioClient::refill_due() const noexcept {
  const auto& d = *device_;
  if (!d.pipewire) return std::nullopt;
  const double at = d.graph_called_at.load(std::memory_order_acquire);
  const std::uint32_t period = d.pipewire->period_frames();
  // A refill at once would leave the graph short at its next call: it finds room for a whole period only once
  // the sink has played this much of the last one.
  if (at <= 0.0 || !d.graph_on_pace.load(std::memory_order_relaxed) || d.buffer_frames >= 2 * period) {
    return std::nullopt;
  }
  return at + static_cast<double>(2 * period - d.buffer_frames) / d.format.samples_per_sec;
}

bool AudioClient::is_lost() const { return device_->lost(); }

void AudioClient::take_over(std::uint64_t first_frame, std::shared_ptr<PublishedClock> published) {
  auto& d = *device_;
  d.lock_callback();
  d.written.store(first_frame, std::memory_order_release);
  d.taken.store(first_frame, std::memory_order_release);
  d.first_frame = first_frame;
  {
    auto g = lock_with_timeout(d.clock_m);
    if (published) d.published = std::move(published);
    if (d.clock) {
      d.clock->reset(first_frame);
      // Readers see no position of this device until it has one of its own (the lost one publishes no more).
      d.published->publish(d.clock->line());
    }
    d.last_position = UINT64_MAX;
    d.last_position_counter = 0;
  }
  d.unlock_callback();
}

std::shared_ptr<PublishedClock> AudioClient::published_clock() const { return device_->published; }

Result<void> AudioClient::resize_buffer(std::uint32_t frames) {
  auto& d = *device_;
  if (!d.initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  frames = std::min(frames, d.capacity);
  // Our own ring has the room already: the render thread takes the new fill up while nothing plays.
  if (d.pipewire) d.asked_fill = frames;
  if (!d.pulse) return {};
  if (frames <= d.opened_fill) {
    // Back to the stream as it opened: asked for as it was then.
    d.server_fill = d.opened_fill;
    return d.pulse->request_latency(d.opened_total);
  }
  // The server splits the longer latency between the stream's buffer and its sink as before.
  const PulseOutput::Layout layout = d.pulse->layout();
  d.server_fill = frames;
  const auto total = static_cast<std::uint64_t>(frames) +
                     layout.sink_latency * std::uint64_t{frames} / std::max<std::uint32_t>(layout.buffer, 1);
  return d.pulse->request_latency(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, d.format.samples_per_sec)));
}

Result<std::uint32_t> AudioClient::get_max_buffer_size() {
  if (!device_->initialized) return fail(audclnt::E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED");
  return device_->capacity;
}

}  // namespace vxk::audio
