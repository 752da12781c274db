#include "audio/audio_system.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "audio/play_clock.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {

constexpr const char* kTarget = "vxk::audio::audio_system";
constexpr std::size_t kBufferEvent = 0;
/// Wakes the render thread for an end request.
constexpr std::size_t kWakeEvent = 1;
constexpr Duration kEndTimeout{5, 0};
/// How often the render thread follows a sound server's reports when the server asks for nothing.
constexpr std::chrono::milliseconds kServerReportEvery{5};
constexpr std::size_t kMixingBufferReserve = 16384;
/// A device that has not reported for this many periods (and at least `kStallAtLeast`) has stalled.
constexpr double kStallPeriods = 4.0;
constexpr double kStallAtLeast = 0.04;
/// Shortest gap between two warnings of the same kind.
constexpr double kWarningGap = 1.0;
/// Added to the output delay for what a due sound may lose between its due moment and its mix: the caller's
/// own lateness, the clock's smoothing, a buffer mixed while the start was placed.
constexpr double kDelayMargin = 0.010;
/// The same for a sound server's stream, which the render thread fills in pieces of a millisecond or two as the
/// server asks (a start placed while one is mixed misses that piece at most) and whose clock follows the
/// server's own reports: a press is heard this soon after the buffer.
constexpr double kServerDelayMargin = 0.001;
/// A wait for the mixer's lock this long (seconds) is told in the log.
constexpr double kMixerWaitTold = 0.002;
/// Dropouts this soon (seconds) after a widening belong to the same hold-up (a stalled machine makes the server
/// report several in a row): they widen nothing more until the wider buffer has had its chance.
constexpr double kWidenSettle = 2.0;
/// Jumps of the played position (seconds) this close together are one break for the screen.
constexpr double kJumpBreaksApart = 1.0;

AudioFormat default_format() { return AudioFormat::ieee_float(2, 44100); }

/// Frames per second the device buffer's size is reckoned at before the device is open.
constexpr double kNominalRate = 48000.0;

/// How the render thread's start went, for the creator waiting on it.
struct Starting {
  /// The buffer the device is opened with.
  Duration buffer_duration = AudioSystem::kDefaultBufferDuration;
  ManualResetEvent done{false};
  /// Set before `done` when the device could not be opened.
  std::atomic<bool> failed{false};
  /// No device: `AudioClient::create_silent`.
  bool silent = false;
  /// Nobody waits for this start any more (the program went on without the device): the thread lets the
  /// device go as soon as it has it.
  std::atomic<bool> abandoned{false};
};

/// Logs a warning unless the last one of its kind was logged less than `kWarningGap` ago.
class Throttle {
 public:
  bool allow(double now) {
    double last = last_.load(std::memory_order_relaxed);
    while (now - last >= kWarningGap) {
      if (last_.compare_exchange_weak(last, now, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 private:
  std::atomic<double> last_{-std::numeric_limits<double>::infinity()};
};

}  // namespace

struct AudioSystem::Shared {
  std::shared_ptr<MasterMixerHolder> master = std::make_shared<MasterMixerHolder>();
  RwLockEx<AudioFormat> mixing_format{default_format()};
  /// The buffer event (0) and the wake event (1).
  std::shared_ptr<WaitableEvents> events = std::make_shared<WaitableEvents>(2);
  ManualResetEvent end_request{false};
  ManualResetEvent end_notice{false};
  // Set once the thread has closed the device: a restart may open it again only after that.
  ManualResetEvent device_released{false};
  /// No device behind it (`create_silent`); fixed before the system is handed out.
  bool silent = false;

  // Set by the render thread before it reports its start, fixed afterwards.
  std::shared_ptr<const PublishedClock> clock = std::make_shared<PublishedClock>();
  /// Frames per second of the clock and the stream.
  double rate = 0.0;
  /// From a due moment to the frame heard then: the most the stream is ever ahead of the clock, and a margin.
  /// Grows when the render thread widens the buffer.
  std::atomic<double> delay_frames{0.0};
  /// How long the device may stay silent before the clock warns.
  double stall_after = kStallAtLeast;

  /// The first stream frame not mixed yet, published by the render thread after each buffer.
  std::atomic<std::uint64_t> render_frame{0};
  /// What was queued for the device at the last buffer event, in frames.
  std::atomic<std::uint32_t> queued_frames{0};

  // The latest time handed out: a reader never sees the clock go back, whichever line it read.
  std::atomic<double> latest_time{-std::numeric_limits<double>::infinity()};
  Throttle stall_warning;
  Throttle shortfall_warning;
  Throttle jump_warning;
  Throttle mixer_wait_warning;
  /// Times the output played silence for want of the mix, and the counter time (seconds) of the latest: what
  /// the screen tells the player.
  std::atomic<std::uint64_t> breaks{0};
  std::atomic<double> last_break_at{-std::numeric_limits<double>::infinity()};
  /// Sounds placed after their frame was mixed (the caller came late) that came in cut, those that ended before
  /// they could be heard, and the latest one's lateness in frames.
  std::atomic<std::uint64_t> late_starts{0};
  std::atomic<std::uint64_t> late_lost{0};
  std::atomic<std::uint64_t> last_late_frames{0};
  Throttle late_warning;

  double not_before_latest(double t) {
    double seen = latest_time.load(std::memory_order_relaxed);
    while (seen < t && !latest_time.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {
    }
    return std::max(seen, t);
  }

  /// Counter time (seconds) from which the clock runs on by itself (the device went away, or the render thread
  /// ended), and the frames heard then; infinity while a device's clock leads it. Written by the render thread
  /// only, the frames before the time.
  std::atomic<double> gone_at{std::numeric_limits<double>::infinity()};
  std::atomic<double> gone_frames{0.0};

  /// The output was lost and not yet back (the render thread is trying to open it again), the times it was lost
  /// and the counter time (seconds) it came back last: what the screen tells the player.
  std::atomic<bool> lost{false};
  std::atomic<std::uint64_t> losses{0};
  std::atomic<double> back_at{-std::numeric_limits<double>::infinity()};
  std::atomic<bool> lost_at_start{false};

  /// From `now` on the clock runs on at the device's rate from where it is (render thread).
  void run_on_from(double now) {
    gone_frames.store(rate > 0.0 ? heard_frames(now) : 0.0, std::memory_order_relaxed);
    gone_at.store(now, std::memory_order_release);
  }
  /// Where the clock that runs on by itself is at `now` (while `gone_at` is set).
  double run_on_at(double now) const {
    const double gone = gone_at.load(std::memory_order_acquire);
    return gone_frames.load(std::memory_order_relaxed) + std::max(0.0, now - gone) * rate;
  }

  /// Frames heard at counter time `now`, never fewer than an earlier answer. A device that reports late stands
  /// the clock where its sound stands (the music waits, and the chart with it), with a warning at most once a
  /// second; while the device is gone (lost, or for good), the clock runs on at its rate, so that a play goes
  /// on and ends, and a device that takes over leads it again once its sound has caught up.
  double heard_frames(double now) {
    const ClockLine line = clock->read();
    double frames = line.position_at(now);
    const double gone = gone_at.load(std::memory_order_acquire);
    if (now > gone) {
      frames = std::max(frames, gone_frames.load(std::memory_order_relaxed) + (now - gone) * rate);
    } else if (line.callbacks > 0 && now - line.anchor_time > stall_after && stall_warning.allow(now)) {
      if (std::isinf(line.taken)) {
        // A sound server plays on (silence where nothing came): the clock runs on with it.
        log::warn(kTarget, "サウンドサーバーの再生位置が {}ms 届いていません。時計はそのまま進めます。",
                  static_cast<std::int64_t>((now - line.anchor_time) * 1000.0));
      } else {
        log::warn(kTarget, "オーディオデバイスから {}ms 応答がありません。再生位置は再生済みのところで待ちます。",
                  static_cast<std::int64_t>((now - line.anchor_time) * 1000.0));
      }
    }
    return not_before_latest(frames / rate) * rate;
  }
};

// ---- device sample writing ----

bool write_device_samples(const AudioFormat& format, std::span<const float> samples, std::span<std::byte> out) {
  if (format.sub_format == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    std::memcpy(out.data(), samples.data(), std::min(out.size(), samples.size_bytes()));
    return true;
  }
  if (format.sub_format != KSDATAFORMAT_SUBTYPE_PCM) return false;

  const unsigned container = format.bits_per_sample;
  const unsigned valid = format.valid_bits_per_sample;
  const bool wide = container == 16 || container == 24 || container == 32;
  const bool known = (container == 8 && valid == 8) || (wide && (valid == 8 || valid == 16)) ||
                     ((container == 24 || container == 32) && valid == 24) || (container == 32 && valid == 32);
  if (!known) return false;

  const std::size_t bytes = container / 8;
  const std::size_t count = std::min(samples.size(), out.size() / bytes);
  for (std::size_t i = 0; i < count; ++i) {
    float s = samples[i];
    // Limited to [−1, 1]; a NaN stays NaN and becomes 0 in the saturating casts.
    s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    std::int64_t v = 0;
    if (container == 8) {
      v = sat_cast<std::uint8_t>(s * 127.0f + 128.0f);
    } else if (valid == 8) {
      v = sat_cast<std::int8_t>(s * 127.0f);
    } else if (valid == 16) {
      v = sat_cast<std::int16_t>(s * 32767.0f);
    } else if (valid == 24) {
      v = std::clamp<std::int64_t>(sat_cast<std::int32_t>(s * 8388607.0f), -8388608, 8388607);
    } else {
      const float p = s * 2147483648.0f;
      v = std::isnan(p) ? 0 : (p >= 2147483520.0f ? 2147483647 : sat_cast<std::int32_t>(p));
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(v) << (container - valid);
    std::byte* dst = out.data() + i * bytes;
    for (std::size_t b = 0; b < bytes; ++b) dst[b] = static_cast<std::byte>((bits >> (8 * b)) & 0xFFu);
  }
  return true;
}

// ---- the render thread ----

namespace {

struct Rendering {
  Rendering(std::shared_ptr<AudioSystem::Shared> s, Duration buffer) : shared(std::move(s)), buffer_duration(buffer) {
    mixing.reserve(kMixingBufferReserve);
  }

  bool in_apartment = false;
  std::optional<EventHandle> buffer_event;
  std::vector<float> mixing;
  std::optional<AudioClient> client;
  Duration device_period;
  std::shared_ptr<AudioSystem::Shared> shared;
  /// The buffer the device is asked for.
  Duration buffer_duration;
  AudioFormat device_format = default_format();
  std::optional<AudioClock> clock;
  std::optional<AudioRenderClient> render_client;
  std::uint32_t buffer_size = 0;
  /// The widest the buffer may become, and the device's own buffer (frames).
  std::uint32_t max_buffer_size = 0;
  std::uint32_t hold_frames = 0;
  /// The most the device holds beyond our buffer (`AudioClock::lead_frames`).
  std::uint32_t lead_frames = 0;
  std::uint64_t jumps_seen = 0;
  std::uint32_t last_padding = 0;
  std::uint64_t shortfalls_seen = 0;
  /// Buffers whose mix waited for the mixer's lock longer than `kMixerWaitTold` (another thread held it).
  std::uint64_t mixer_waits = 0;
  /// The stream's frames that held sound meant to play (the mixer had sources for them): from the first such
  /// frame written to the end of the last. A hole before them (the stream's own start, while the server fills
  /// its first buffer) or long after them (nothing played) broke nothing a player could hear.
  std::uint64_t sound_from = UINT64_MAX;
  std::uint64_t sound_until = 0;
  /// The device ran short since the last widening: the buffer is widened once nothing plays.
  bool widen_pending = false;
  /// The most frames one break in sound lacked since the last widening: what the buffer grows by.
  std::uint32_t short_by = 0;
  /// Counter time (seconds) of the last widening.
  double widened_at = -std::numeric_limits<double>::infinity();
  /// The buffer the dropouts widened it to (seconds): an output opened again starts with it, not with the
  /// short one that ran dry on this machine.
  double widened_secs = 0.0;
  /// The output is the desktop's sound server (a lost one is waited for, never replaced by a card).
  bool sound_server = false;
  /// Where the first device publishes its clock: every device that takes over publishes there too.
  std::shared_ptr<PublishedClock> published;
  /// Counter time (seconds) a device that took over a lost one started; -infinity once its clock leads.
  double taking_over_since = -std::numeric_limits<double>::infinity();
};

/// The delay from a due moment to the frame heard then, for a buffer of `buffer_size` frames: right after a
/// refill the stream is written a whole buffer ahead of what the device holds (for a device that takes whole
/// buffers, the one just taken and the one being heard; for a sound server, its sink's latency).
double delay_frames_for(const Rendering& r) {
  return static_cast<double>(r.buffer_size) + r.lead_frames +
         (r.sound_server ? kServerDelayMargin : kDelayMargin) * r.shared->rate;
}

/// The device played silence for want of the mix: a larger buffer gives the render thread more time. It is
/// doubled, up to the room the client keeps, only while nothing plays: a sound placed with the longer delay
/// beside one placed with the shorter would be heard apart (a chip against its music), so during a song the
/// stream catches up as it does and the buffer waits for the song's end. Returns whether it was widened.
bool widen_buffer_if_idle(Rendering& r, const AudioMixer& mixer) {
  if (mixer.source_count() != 0) return false;
  if (r.client->is_sound_server()) {
    // The server answers a wider buffer (or a sink that another program made faster) in its own time: the
    // delay follows what it has now, while nothing plays.
    const auto size = r.client->get_buffer_size();
    const std::uint32_t lead = r.clock->lead_frames();
    if (size && (*size != r.buffer_size || lead != r.lead_frames)) {
      r.buffer_size = *size;
      r.client->use_buffer_size(*size);
      r.lead_frames = lead;
      r.hold_frames = r.clock->hold_frames();
      r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
      log::info(kTarget, "サウンドサーバーのバッファ: {}frames, シンクの遅延: {}frames", r.buffer_size, r.lead_frames);
    }
  }
  if (!r.widen_pending) return false;
  r.widen_pending = false;
  if (r.buffer_size >= r.max_buffer_size) return false;
  // By what the machine showed it lacked, in whole device periods (at least one: a break the server did not
  // measure, a position that stood or leapt, tells no amount).
  const auto period = std::max<std::uint32_t>(
      1, round_sat<std::uint32_t>(r.device_period.as_secs_f64() * r.device_format.samples_per_sec));
  const std::uint32_t lacked = std::exchange(r.short_by, 0);
  const std::uint32_t step = std::max<std::uint32_t>(1, (lacked + period - 1) / period) * period;
  const std::uint32_t wider = std::min(r.buffer_size + step, r.max_buffer_size);
  log::info(kTarget, "出力が {}frames 足りなかったため、バッファを {}frames から {}frames に広げます。", lacked,
            r.buffer_size, wider);
  r.widened_at = timer::PerformanceCounter::now();
  r.widened_secs = static_cast<double>(wider) / r.device_format.samples_per_sec;
  if (r.client->is_sound_server()) {
    if (auto asked = r.client->widen_buffer(wider); !asked) log::warn(kTarget, "{}", asked.error());
    return true;
  }
  r.buffer_size = wider;
  r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
  return true;
}

void log_widened(const Rendering& r) {
  if (r.client->is_sound_server()) {
    log::warn(kTarget, "出力が途切れたため、サウンドサーバーにバッファを広げるよう求めました。");
    return;
  }
  const float ms = static_cast<float>(r.buffer_size) / static_cast<float>(r.device_format.samples_per_sec) * 1000.0f;
  log::warn(kTarget, "出力が途切れたため、バッファを {}frames ({}ms) に広げました。", r.buffer_size, f32_text(ms));
}

template <class T>
Result<T> with_context(Result<T> r, const char* message) {
  if (!r) return fail(r.error().context(message));
  return r;
}

/// How long after the last frame of sound a hole is still one in it (the report of a hole comes late).
constexpr double kHoleReportedWithin = 0.2;

/// Whether a hole found at `now` lies in sound meant to play (something plays, or played just before): only
/// such a hole is a break. Asked only when the device ran short or its position jumped.
bool in_sound(const Rendering& r, double now) {
  {
    auto holder = r.shared->master->write();
    if (*holder && (*holder)->source_count() != 0) return true;
  }
  if (r.sound_from == UINT64_MAX) return false;
  const double heard = r.shared->heard_frames(now);
  return heard + r.lead_frames >= static_cast<double>(r.sound_from) &&
         heard <= static_cast<double>(r.sound_until) + kHoleReportedWithin * r.shared->rate;
}

/// The device played frames without the mix (the render thread came too late): the mix skips them too, so
/// that every sound stays where the clock puts it.
void catch_up(Rendering& r) {
  const std::uint64_t lost = r.render_client->catch_up();
  if (lost != 0) {
    auto holder = r.shared->master->write();
    if (*holder) (*holder)->skip(lost);
  }
  // A sound server says itself when it found nothing to play, also where we cannot see the frames it lost.
  const std::uint64_t shortfalls = r.render_client->shortfalls();
  const double now = timer::PerformanceCounter::now();
  const bool short_now = shortfalls != r.shortfalls_seen && in_sound(r, now);
  // What a hole in silence lacked (the stream's own start) says nothing of what the sound needs.
  const std::uint32_t lacked = r.render_client->take_shortfall();
  if (short_now) r.short_by = std::max(r.short_by, lacked);
  if (short_now) {
    r.shared->last_break_at.store(now, std::memory_order_relaxed);
    r.shared->breaks.fetch_add(shortfalls - r.shortfalls_seen, std::memory_order_release);
    if (r.shared->shortfall_warning.allow(now)) {
      log::warn(kTarget, "レンダリングが間に合わず、{}frames を無音で再生しました。(累計 {}回)", lost, shortfalls);
    }
    if (now - r.widened_at >= kWidenSettle) r.widen_pending = true;
  }
  r.shortfalls_seen = shortfalls;
  // The device's position jumped (or stood): the clock followed it, which the log tells once a second. Where
  // a sound server's own report of its position did so, the player heard a hole or a skip, which the server
  // need not report (PipeWire's layer gives a stream it did not run in time silence without a word): it is a
  // break too, for the screen and the buffer. One hold-up makes the clock stand and leap several times: they
  // count as one break a second at most, and none where the server reported the same hold-up. (An SDL
  // device's callbacks come in bursts; its own shortfalls are counted above.)
  const std::uint64_t jumps = r.clock->jumps();
  if (jumps != r.jumps_seen) {
    if (r.shared->jump_warning.allow(now)) {
      log::warn(kTarget, "出力の再生位置が跳んだため、時計を合わせました。(累計 {}回)", jumps);
    }
    if (r.client->is_sound_server() && !short_now && in_sound(r, now) &&
        now - r.shared->last_break_at.load(std::memory_order_relaxed) >= kJumpBreaksApart) {
      r.shared->last_break_at.store(now, std::memory_order_relaxed);
      r.shared->breaks.fetch_add(1, std::memory_order_release);
      if (now - r.widened_at >= kWidenSettle) r.widen_pending = true;
    }
  }
  r.jumps_seen = jumps;
}

Result<void> fill_buffer(Rendering& r) {
  audio_stall_point(AudioThreadPoint::Render);
  catch_up(r);
  auto padding = with_context(r.client->get_current_padding(), "AudioClient::get_current_padding に失敗しました。");
  if (!padding) return fail(padding.error());
  r.last_padding = *padding;
  // A sound server's own figure where it gives one: frames written ahead of the one heard.
  const std::optional<double> reported = r.clock->reported_lead();
  r.shared->queued_frames.store(reported ? round_sat<std::uint32_t>(*reported) : *padding + r.hold_frames,
                                std::memory_order_relaxed);

  if (r.buffer_size - *padding <= 10) return {};
  const std::size_t channels = r.device_format.channels;
  std::size_t count = static_cast<std::size_t>(r.buffer_size - *padding) * channels;
  if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);

  float gain = 1.0f;
  float pan = 0.0f;
  const std::uint64_t first = r.render_client->next_frame();
  bool widened = false;
  std::uint32_t frames = r.buffer_size - *padding;
  const double asked_at = timer::PerformanceCounter::now();
  double mixer_wait = 0.0;
  {
    auto holder = r.shared->master->write();
    mixer_wait = timer::PerformanceCounter::now() - asked_at;
    if (*holder && widen_buffer_if_idle(r, **holder)) {
      // Filled to the wider buffer at once: sounds placed from now on are placed with its delay.
      widened = true;
      frames = r.buffer_size - *padding;
      count = static_cast<std::size_t>(frames) * channels;
      if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);
    }
    if (*holder) {
      if ((*holder)->source_count() != 0) {
        r.sound_from = std::min(r.sound_from, first);
        r.sound_until = first + frames;
      }
      (*holder)->mix_at(r.mixing, count, first);
      gain = (*holder)->gain();
      pan = (*holder)->pan();
    } else {
      std::fill(r.mixing.begin(), r.mixing.end(), 0.0f);
    }
    // Published inside the lock: a start placed after this reads a frame that no mix has passed.
    r.shared->render_frame.store(first + frames, std::memory_order_release);
  }
  if (widened) log_widened(r);
  // A thread that holds the mixer and is kept from running keeps the mix waiting too: told, to tell it apart
  // from a render thread that came late by itself.
  if (mixer_wait > kMixerWaitTold) {
    ++r.mixer_waits;
    if (r.shared->mixer_wait_warning.allow(asked_at)) {
      log::warn(kTarget, "ミキサーのロックを {:.1f}ms 待ちました。(累計 {}回)", mixer_wait * 1000.0, r.mixer_waits);
    }
  }
  apply_gain_pan(r.mixing, r.device_format.channels, gain, pan);

  auto buffer = with_context(r.render_client->get_buffer(frames), "IAudioRenderClient::GetBuffer に失敗しました。");
  if (!buffer) return fail(buffer.error());
  const bool written = write_device_samples(r.device_format, r.mixing, *buffer);
  const std::uint32_t flags = written ? 0 : audclnt::BUFFERFLAGS_SILENT;
  return with_context(r.render_client->release_buffer(frames, flags),
                      "IAudiorenderClient::ReleaseBuffer に失敗しました。");
}

const char* initialize_error_name(HRESULT code) {
  switch (code) {
    case audclnt::E_ALREADY_INITIALIZED: return "AUDCLNT_E_ALREADY_INITIALIZED";
    case audclnt::E_WRONG_ENDPOINT_TYPE: return "AUDCLNT_E_WRONG_ENDPOINT_TYPE";
    case audclnt::E_DEVICE_INVALIDATED: return "AUDCLNT_E_DEVICE_INVALIDATED";
    case audclnt::E_UNSUPPORTED_FORMAT: return "AUDCLNT_E_UNSUPPORTED_FORMAT";
    case audclnt::E_DEVICE_IN_USE: return "AUDCLNT_E_DEVICE_IN_USE";
    case audclnt::E_EXCLUSIVE_MODE_NOT_ALLOWED: return "AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED";
    case audclnt::E_ENDPOINT_CREATE_FAILED: return "AUDCLNT_E_ENDPOINT_CREATE_FAILED";
    case audclnt::E_SERVICE_NOT_RUNNING: return "AUDCLNT_E_SERVICE_NOT_RUNNING";
    case audclnt::E_BUFDURATION_PERIOD_NOT_EQUAL: return "AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL";
    case audclnt::E_BUFFER_SIZE_ERROR: return "AUDCLNT_E_BUFFER_SIZE_ERROR";
    case audclnt::E_CPUUSAGE_EXCEEDED: return "AUDCLNT_E_CPUUSAGE_EXCEEDED";
    case audclnt::E_BUFFER_SIZE_NOT_ALIGNED: return "AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED";
    case audclnt::E_INVALID_DEVICE_PERIOD: return "AUDCLNT_E_INVALID_DEVICE_PERIOD";
    default: return nullptr;
  }
}

/// Opens the output and starts it. The first time (`again` false) it also fixes the mixing format and puts the
/// master mixer in; a device opened again after the last was lost takes over its timeline instead: its first
/// frame is the one the clock, running on meanwhile, reaches when that frame is heard, and the mixer's playing
/// sources skip what played unheard, so that the music comes back where it would be by then.
Result<void> open_output(Rendering& r, bool silent, bool again) {
  // Attempts to open a lost output again are not spanned: a server that stays away would fill the log.
  std::optional<log::Span> span;
  if (!again) span.emplace("WASAPIの初期化", log::Level::info, "zorvan", std::source_location::current());
  const double buffer_secs = r.buffer_duration.as_secs_f64();
  const auto device_frames = round_sat<std::uint32_t>(buffer_secs * kNominalRate);
  Result<AudioClient> client = fail(hresult::E_UNEXPECTED, "E_UNEXPECTED");
  if (silent) {
    client = AudioClient::create_silent(device_frames);
  } else {
    audio_stall_point(AudioThreadPoint::Open);
    if (again) {
      // Copied out: the open waits for the server.
      const AudioFormat mixing = *r.shared->mixing_format.read();
      client =
          with_context(AudioClient::reopen(r.sound_server, mixing, device_frames), "AudioClient::new に失敗しました。");
    } else {
      client = with_context(AudioClient::create(device_frames), "AudioClient::new に失敗しました。");
    }
  }
  if (!client) return fail(client.error());
  r.client.emplace(std::move(*client));
  log::info(kTarget, "DeviceName: {}", r.client->device_name());

  auto mix = with_context(r.client->get_mix_format(), "AudioClient::get_mix_format に失敗しました。");
  if (!mix) return fail(mix.error());
  const AudioFormat device_format = AudioFormat::from_wave_format_ex(std::as_bytes(std::span(&*mix, 1)));
  log::info(kTarget, "Format: {}", device_format);
  if (again) {
    // Every clip and source was made in the mixing format: the device must take it as it is.
    const AudioFormat mixing = *r.shared->mixing_format.read();
    if (device_format.channels != mixing.channels || device_format.samples_per_sec != mixing.samples_per_sec) {
      return fail(audclnt::E_UNSUPPORTED_FORMAT, "AUDCLNT_E_UNSUPPORTED_FORMAT");
    }
  }
  r.device_format = device_format;
  r.sound_server = r.client->is_sound_server();

  if (!again) {
    // The mixer, every clip and every source work in 32-bit float at the device's channels, rate and
    // speaker mask; only the device sees its own format.
    AudioFormat f = AudioFormat::ieee_float(r.device_format.channels, r.device_format.samples_per_sec);
    f.channel_mask = r.device_format.channel_mask;
    *r.shared->mixing_format.write() = f;
  }

  if (auto p = r.client->set_client_properties(AudioClientProperties{}); !p) {
    return fail(p.error().context("AudioClient::set_client_properties に失敗しました。"));
  }
  auto period = with_context(r.client->get_device_period(), "AudioClient::get_device_period に失敗しました。");
  if (!period) return fail(period.error());
  // The buffer the player chose (on an output opened again, the wider one dropouts led to); the device's
  // period where that is shorter.
  const auto period_ns = period->default_period.secs * 1'000'000'000ull + period->default_period.nanos;
  const double asked_secs = again ? std::max(buffer_secs, r.widened_secs) : buffer_secs;
  const auto buffer_hns =
      std::max(round_sat<std::int64_t>(asked_secs * 1e7), static_cast<std::int64_t>(period_ns / 100));
  if (auto init = r.client->initialize(audclnt::SHAREMODE_SHARED, audclnt::STREAMFLAGS_EVENTCALLBACK, buffer_hns, 0,
                                       r.device_format, std::nullopt);
      !init) {
    if (const char* name = initialize_error_name(init.error().code())) {
      log::error(kTarget, "AudioClient::initialize: {}", name);
    } else {
      log::error(kTarget, "AudioClient::initialize: {}", init.error());
    }
    return fail(Error(init.error().code(), fmt::format("AudioClient::initialize に失敗しました。{}", init.error())));
  }

  auto clock = with_context(r.client->get_audio_clock2(), "AudioClient::get_audio_clock2 に失敗しました。");
  if (!clock) return fail(clock.error());
  r.clock.emplace(std::move(*clock));

  auto size = with_context(r.client->get_buffer_size(), "AudioClient::get_buffer_size に失敗しました。");
  if (!size) return fail(size.error());
  r.buffer_size = *size;
  const float ms = static_cast<float>(*size) / static_cast<float>(r.device_format.samples_per_sec) * 1000.0f;
  log::info(kTarget, "BufferSize: {}frames ({}ms)", *size, f32_text(ms));

  period = with_context(r.client->get_device_period(), "AudioClient::get_device_period に失敗しました。");
  if (!period) return fail(period.error());
  r.device_period = period->default_period;
  log::info(kTarget, "DevicePeriod: {}ms", r.device_period.as_millis());
  auto max_size = with_context(r.client->get_max_buffer_size(), "AudioClient::get_buffer_size に失敗しました。");
  if (!max_size) return fail(max_size.error());
  r.max_buffer_size = *max_size;

  std::uint64_t first_frame = 0;
  r.hold_frames = r.clock->hold_frames();
  r.lead_frames = r.clock->lead_frames();
  if (again) {
    // Heard once the buffer and what the device holds beyond it have played: the clock, running on, is there
    // by then. Never before a frame mixed already.
    first_frame = std::max(r.shared->render_frame.load(std::memory_order_acquire),
                           sat_cast<std::uint64_t>(std::ceil(r.shared->heard_frames(timer::PerformanceCounter::now()) +
                                                             r.buffer_size + r.lead_frames)));
    r.client->take_over(first_frame, r.published);
  } else {
    r.published = r.client->published_clock();
    r.shared->clock = r.published;
  }
  r.shared->rate = r.device_format.samples_per_sec;
  r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
  r.shared->stall_after = std::max(kStallAtLeast, kStallPeriods * r.device_period.as_secs_f64());

  auto render = with_context(r.client->get_render_client(), "AudioClient::get_render_client に失敗しました。");
  if (!render) return fail(render.error());
  r.render_client.emplace(std::move(*render));
  r.shortfalls_seen = 0;
  r.jumps_seen = 0;
  r.widen_pending = false;
  r.short_by = 0;

  r.buffer_event = EventHandle{r.shared->events, kBufferEvent};
  if (auto e = r.client->set_event_handle(*r.buffer_event); !e) {
    return fail(e.error().context("AudioClient::set_event_handle に失敗しました。"));
  }

  {
    auto holder = r.shared->master->write();
    if (!again) {
      holder->emplace(*r.shared->mixing_format.read(), true);
    } else if (*holder) {
      // What played unheard while the output was away: the playing sources move on past it.
      const std::uint64_t mixed = r.shared->render_frame.load(std::memory_order_acquire);
      if (first_frame > mixed) (*holder)->skip(first_frame - mixed);
      r.shared->render_frame.store(first_frame, std::memory_order_release);
    }
  }

  // Filled before the device starts: its first buffer finds the mix there, not a shortfall.
  if (auto f = fill_buffer(r); !f) return fail(f.error());
  if (auto s = r.client->start(); !s) return fail(s.error().context("AudioClient::start に失敗しました。"));
  return {};
}

Result<void> start_up(Rendering& r, bool silent) {
  log::info(kTarget, "レンダリングスレッドを開始します。");
  // Above the normal priority where this user may have it; the sound still plays without.
  static_cast<void>(raise_current_thread_priority(ThreadPriority::Audio));
  if (auto com = com_init_mta(); !com) return fail(com.error().context("com_init_mta に失敗しました。"));
  r.in_apartment = true;
  return open_output(r, silent, false);
}

void end_rendering(Rendering& r) {
  log::info(kTarget, "レンダリングスレッドを終了します。");
  r.shared->end_notice.set();
}

/// Lets the device go (render thread): after the loop, and when the output was lost.
void release_device(Rendering& r) {
  if (r.client) {
    (void)r.client->stop();
    (void)r.client->reset();
  }
  r.render_client.reset();
  r.clock.reset();
  r.client.reset();
  r.buffer_event.reset();
}

bool end_asked(const Rendering& r, const Starting& starting) {
  return r.shared->end_request.is_set() || starting.abandoned.load(std::memory_order_acquire);
}

/// A sound server that has sent no report of its position for this long has gone (a server that hangs keeps
/// its connection).
constexpr double kServerSilentFor = 3.0;
/// The waits between attempts to open a lost output again: doubled from the first up to the last.
constexpr std::chrono::milliseconds kReopenFirstWait{250};
constexpr std::chrono::milliseconds kReopenLongestWait{2000};
/// Meanwhile the sounds play on unheard in pieces this often, of at most this many frames each.
constexpr std::chrono::milliseconds kUnheardEvery{10};
constexpr std::uint64_t kUnheardPiece = 4800;
/// A device that took over leads the clock once its sound has caught up with the clock that ran on, or after
/// this long in any case (it then stands or steps once, by what its latency differs from the estimate).
constexpr double kTakeOverWithin = 1.0;

/// Why the output is no longer there, or nothing when it plays on (render thread, between buffers).
std::optional<Error> output_gone(const Rendering& r, double now) {
  if (r.client->is_lost()) return Error(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  if (!r.sound_server) return std::nullopt;
  const ClockLine line = r.published->read();
  if (line.callbacks > 0 && now - line.anchor_time > kServerSilentFor) {
    return Error(audclnt::E_DEVICE_INVALIDATED,
                 fmt::format("サウンドサーバーから {}ms 再生位置が届きません。",
                             static_cast<std::int64_t>((now - line.anchor_time) * 1000.0)));
  }
  return std::nullopt;
}

/// Once the device that took over is heard where the clock that ran on is, its own clock leads again.
void settle_take_over(Rendering& r, double now) {
  if (std::isinf(r.taking_over_since)) return;
  const double device = r.published->read().position_at(now);
  if (device < r.shared->run_on_at(now) && now - r.taking_over_since < kTakeOverWithin) return;
  r.shared->gone_at.store(std::numeric_limits<double>::infinity(), std::memory_order_release);
  r.taking_over_since = -std::numeric_limits<double>::infinity();
}

/// While the output is away, the sounds play on unheard at the clock's pace: they start, end and leave the mixer
/// when they would have been heard (a stage waiting for one to end goes on), and a sound placed meanwhile is
/// placed against where the clock is, not against the mix that stopped with the output.
void play_unheard(Rendering& r) {
  const auto upto = sat_cast<std::uint64_t>(std::floor(r.shared->heard_frames(timer::PerformanceCounter::now())));
  // The mixer works in the device's channels (an output opened again must take them as they are).
  const std::size_t channels = std::max<std::size_t>(1, r.device_format.channels);
  // A piece per lock: a long stretch (an open that kept the thread) does not keep the mixer from its callers.
  for (;;) {
    auto holder = r.shared->master->write();
    const std::uint64_t first = r.shared->render_frame.load(std::memory_order_acquire);
    if (!*holder || first >= upto) return;
    const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(upto - first, kUnheardPiece));
    if (r.mixing.size() < frames * channels) r.mixing.resize(frames * channels);
    (*holder)->mix_at(r.mixing, frames * channels, first);
    r.shared->render_frame.store(first + frames, std::memory_order_release);
  }
}

/// The output has gone (or, `at_start`, a silent start has none yet): the clock runs on, the player is told, and
/// the device is opened again with waits that grow, until it opens or the thread is asked to end. Returns false
/// when asked to end first.
bool reopen_lost_output(Rendering& r, Starting& starting, const Error& why, bool at_start = false) {
  const double now = timer::PerformanceCounter::now();
  r.shared->run_on_from(now);
  r.taking_over_since = -std::numeric_limits<double>::infinity();
  r.shared->lost_at_start.store(at_start, std::memory_order_relaxed);
  r.shared->losses.fetch_add(1, std::memory_order_relaxed);
  r.shared->lost.store(true, std::memory_order_release);
  if (at_start) {
    log::warn(kTarget, "音の出力がないまま始めました。出力が開けるようになりしだい開きます。({})", why);
  } else {
    log::warn(kTarget, "音の出力が失われました。音なしで続け、出力を開き直します。({})", why);
  }
  release_device(r);
  auto wait = kReopenFirstWait;
  for (std::uint64_t attempt = 1;; ++attempt) {
    // Woken early only to end; the sounds play on unheard meanwhile.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!end_asked(r, starting)) {
      play_unheard(r);
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      static_cast<void>(
          r.shared->events->wait_any(std::min(kUnheardEvery, std::chrono::ceil<std::chrono::milliseconds>(left))));
    }
    if (end_asked(r, starting)) return false;
    auto opened = open_output(r, false, true);
    if (opened) {
      r.taking_over_since = timer::PerformanceCounter::now();
      r.shared->back_at.store(r.taking_over_since, std::memory_order_relaxed);
      r.shared->lost.store(false, std::memory_order_release);
      log::info(kTarget, "音の出力を開き直しました。({}回目) 遅延: {}ms", attempt,
                static_cast<std::int64_t>(std::lround(r.shared->delay_frames.load() / r.shared->rate * 1000.0)));
      return true;
    }
    release_device(r);
    // Told at the first attempts and then now and then: a server that stays away does not fill the log.
    if (attempt <= 2 || attempt % 16 == 0) {
      log::info(kTarget, "音の出力を開けませんでした。({}回目、{}ms 後にもう一度) {}", attempt, wait.count(),
                opened.error());
    }
    wait = std::min(wait * 2, kReopenLongestWait);
  }
}

Result<void> do_rendering(Rendering& r, Starting& starting) {
  if (auto s = start_up(r, starting.silent); !s) {
    log::error(kTarget, "{}", s.error());
    starting.failed.store(true, std::memory_order_release);
    starting.done.set();
    return s;
  }
  starting.done.set();
  if (starting.silent) {
    // No output would open at the start (a desktop whose sound server starts after the game, a device held by
    // another program): the output that appears later is taken, of the kind the first attempt looked for.
    r.sound_server = AudioClient::prefers_sound_server();
    if (!reopen_lost_output(r, starting, Error(hresult::E_FAIL, "起動時に出力を開けませんでした。"), true)) {
      end_rendering(r);
      return {};
    }
  }

  for (;;) {
    if (end_asked(r, starting)) {
      end_rendering(r);
      return {};
    }
    // Bounded, so that an end request is seen even when the device stops calling back. A sound server asks
    // for sound in pieces of its own choosing; its reports of where its sound is are followed every period
    // in between.
    const bool server = r.client->is_sound_server();
    const auto which = r.shared->events->wait_any(server ? kServerReportEvery : std::chrono::milliseconds(1000));
    if (!which && server) r.clock->follow_device();
    const double now = timer::PerformanceCounter::now();
    settle_take_over(r, now);
    Result<void> f{};
    if (auto gone = output_gone(r, now)) {
      f = fail(std::move(*gone));
    } else if (which && *which == kBufferEvent) {
      f = fill_buffer(r);
    }
    if (f) continue;
    log::error(kTarget, "AudioSystem::do_rendering: {}", f.error());
    if (!reopen_lost_output(r, starting, f.error())) {
      end_rendering(r);
      return {};
    }
  }
}

void drop(Rendering& r) {
  log::Span span("drop処理");
  sleep_for(std::chrono::milliseconds(100));
  release_device(r);
  if (r.in_apartment) com_uninit();
  log::info(kTarget, "完了。");
  r.shared->device_released.set();
}

void rendering_entry(std::shared_ptr<AudioSystem::Shared> shared, std::shared_ptr<Starting> starting) {
  Rendering r(std::move(shared), starting->buffer_duration);
  // Once the thread has ended, the clock runs on from the device's last report.
  static_cast<void>(do_rendering(r, *starting));
  // A device that was taking over leads the clock no more either.
  if (std::isinf(r.shared->gone_at.load(std::memory_order_acquire))) {
    r.shared->run_on_from(timer::PerformanceCounter::now());
  }
  drop(r);
}

}  // namespace

// ---- AudioSystem ----

AudioSystem::AudioSystem(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

AudioSystem::~AudioSystem() = default;

namespace {

/// A render thread whose device took longer to open than its creator waited: the next `create` waits for
/// that one instead of opening the device a second time.
struct PendingStart {
  std::shared_ptr<AudioSystem::Shared> shared;
  std::shared_ptr<Starting> starting;
};

MutexEx<std::optional<PendingStart>>& pending_start() {
  static MutexEx<std::optional<PendingStart>> pending;
  return pending;
}

}  // namespace

Result<std::shared_ptr<AudioSystem>> AudioSystem::create(Duration timeout, Duration buffer_duration) {
  return start_rendering(timeout, buffer_duration, false);
}

Result<std::shared_ptr<AudioSystem>> AudioSystem::create_silent(Duration timeout, Duration buffer_duration) {
  if (std::optional<PendingStart> given_up = std::exchange(*pending_start().lock(), std::nullopt)) {
    given_up->starting->abandoned.store(true, std::memory_order_release);
  }
  return start_rendering(timeout, buffer_duration, true);
}

Result<std::shared_ptr<AudioSystem>> AudioSystem::start_rendering(Duration timeout, Duration buffer_duration,
                                                                  bool silent) {
  log::Span span("AudioSystemの生成");
  std::optional<PendingStart> start;
  if (!silent) start = std::exchange(*pending_start().lock(), std::nullopt);
  if (start) {
    log::info(kTarget, "オーディオデバイスを開いている途中のレンダリングスレッドを待ちます。");
  } else {
    start = PendingStart{std::make_shared<Shared>(), std::make_shared<Starting>()};
    start->starting->buffer_duration = buffer_duration;
    start->starting->silent = silent;
    auto thread = spawn_thread(
        "wasapi", [shared = start->shared, starting = start->starting] { rendering_entry(shared, starting); });
    if (!thread) return fail(thread.error().context("thread::spawn に失敗しました。"));
    // Never joined: the thread keeps its own references to what it uses.
    thread->detach();
  }
  if (!start->starting->done.wait_timeout(timeout)) {
    log::warn(kTarget, "オーディオデバイスが {}ms 以内に開きませんでした。", timeout.as_millis());
    if (silent) {
      start->starting->abandoned.store(true, std::memory_order_release);
    } else {
      *pending_start().lock() = std::move(start);
    }
    return fail(hresult::E_TIMEOUT, "オーディオデバイスの起動待ちがタイムアウトしました。");
  }
  if (start->starting->failed.load(std::memory_order_acquire)) {
    return fail(hresult::E_FAIL, "レンダリングスレッドの起動に失敗しました。");
  }
  auto shared = std::move(start->shared);
  shared->silent = silent;
  log::info(kTarget, "WASAPIレンダリングスレッドを起動しました。");
  log::info(kTarget, "完了。");
  return std::shared_ptr<AudioSystem>(new AudioSystem(std::move(shared)));
}

bool AudioSystem::is_silent() const { return shared_->silent; }

void AudioSystem::check_disposed() const {
  if (disposed_.load(std::memory_order_acquire)) panic_disposed();
}

std::shared_ptr<MasterMixerHolder> AudioSystem::master_mixer() const {
  check_disposed();
  return shared_->master;
}

AudioFormat AudioSystem::mix_format() const {
  check_disposed();
  return *shared_->mixing_format.read();
}

double AudioSystem::current_time() {
  check_disposed();
  return shared_->heard_frames(timer::PerformanceCounter::now()) / shared_->rate;
}

double AudioSystem::output_latency() {
  check_disposed();
  const std::uint32_t queued = shared_->queued_frames.load(std::memory_order_relaxed);
  const std::uint32_t rate = shared_->mixing_format.read()->samples_per_sec;
  return Duration::from_secs_f64(static_cast<double>(queued) / static_cast<double>(rate)).as_secs_f64();
}

double AudioSystem::output_delay() const {
  return shared_->delay_frames.load(std::memory_order_acquire) / shared_->rate;
}

AudioSystem::OutputLoss AudioSystem::output_loss() const {
  OutputLoss loss;
  loss.lost = shared_->lost.load(std::memory_order_acquire);
  loss.count = shared_->losses.load(std::memory_order_relaxed);
  loss.back_at = shared_->back_at.load(std::memory_order_relaxed);
  loss.at_start = shared_->lost_at_start.load(std::memory_order_relaxed);
  return loss;
}

AudioSystem::OutputBreaks AudioSystem::output_breaks() const {
  OutputBreaks breaks;
  breaks.count = shared_->breaks.load(std::memory_order_acquire);
  breaks.last_at = shared_->last_break_at.load(std::memory_order_relaxed);
  return breaks;
}

template <class F>
Result<void> AudioSystem::with_master_mixer(F&& f) {
  auto holder = shared_->master->write();
  if (!*holder) return fail("バグ: マスターミキサーが未設定だぞ！");
  f(**holder);
  return {};
}

Result<void> AudioSystem::play_source(std::shared_ptr<AudioSource> source, bool auto_remove,
                                      std::optional<Duration> start, LateStart late) {
  if (!start) {
    source->seek(0);
    return with_master_mixer([&](AudioMixer& m) { m.add(std::move(source), auto_remove); });
  }
  // `start` is time on this clock: the frames back from the one heard now.
  const double heard = shared_->heard_frames(timer::PerformanceCounter::now());
  return place(std::move(source), auto_remove, heard - start->as_secs_f64() * shared_->rate, late);
}

Result<void> AudioSystem::play_source_due(std::shared_ptr<AudioSource> source, bool auto_remove, double due) {
  // A moment before now is carried back at the device's own rate against the counter.
  const double now = timer::PerformanceCounter::now();
  const double speed = shared_->clock->read().speed;
  return place(std::move(source), auto_remove, shared_->heard_frames(now) - (now - due) * speed);
}

void AudioSystem::note_late_start(std::uint64_t late_frames, bool lost) {
  Shared& s = *shared_;
  const std::uint64_t starts = s.late_starts.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t lost_count = s.late_lost.fetch_add(lost ? 1 : 0, std::memory_order_relaxed) + (lost ? 1 : 0);
  s.last_late_frames.store(late_frames, std::memory_order_relaxed);
  if (s.late_warning.allow(timer::PerformanceCounter::now())) {
    log::warn(kTarget, "音の再生開始が {:.1f}ms 遅れたため、途中から再生しました。(累計 {}回、うち鳴らなかった音 {}回)",
              static_cast<double>(late_frames) / s.rate * 1000.0, starts, lost_count);
  }
}

AudioSystem::LateStarts AudioSystem::late_starts() const {
  LateStarts late;
  late.count = shared_->late_starts.load(std::memory_order_relaxed);
  late.lost = shared_->late_lost.load(std::memory_order_relaxed);
  late.last_ms =
      static_cast<double>(shared_->last_late_frames.load(std::memory_order_relaxed)) / shared_->rate * 1000.0;
  return late;
}

Result<void> AudioSystem::place(std::shared_ptr<AudioSource> source, bool auto_remove, double due_frame,
                                LateStart late) {
  // The frame heard `output_delay` after the due one, on the stream's timeline.
  const Shared& s = *shared_;
  const double at = std::round(due_frame + s.delay_frames.load(std::memory_order_acquire));
  if (late == LateStart::Whole) {
    source->seek(0);
    // The render thread publishes its next frame under the mixer's lock: read there, it is the frame the
    // next mix starts with, so a late sound loses nothing of its start.
    return with_master_mixer([&](AudioMixer& m) {
      const std::uint64_t next = s.render_frame.load(std::memory_order_acquire);
      const std::uint64_t start_frame = at > static_cast<double>(next) ? sat_cast<std::uint64_t>(at) : next;
      m.add_at(std::move(source), auto_remove, start_frame);
    });
  }
  const std::uint64_t next = s.render_frame.load(std::memory_order_acquire);
  std::uint64_t skip = 0;
  std::uint64_t start_frame = next;
  if (at >= static_cast<double>(next)) {
    start_frame = sat_cast<std::uint64_t>(at);
  } else {
    // That frame has been mixed. A little late, the sound is heard whole; later, it comes in where it would be
    // by now, and a sound that has ended by then is not played at all.
    const auto late = sat_cast<std::uint64_t>(static_cast<double>(next) - at);
    const auto length = source->frame_count();
    const bool lost = length && late >= *length && !source->is_loop();
    if (static_cast<double>(late) > AudioMixer::kWholeWhenLateBy * s.rate) {
      skip = late;
      note_late_start(late, lost);
    }
    if (lost) return {};
  }
  source->seek(skip);
  return with_master_mixer([&](AudioMixer& m) { m.add_at(std::move(source), auto_remove, start_frame); });
}

Result<void> AudioSystem::stop_source(const AudioId& id) {
  return with_master_mixer([&](AudioMixer& m) { m.remove(id); });
}

Result<void> AudioSystem::pause_source(const AudioId& id) {
  return with_master_mixer([&](AudioMixer& m) { m.pause(id); });
}

Result<void> AudioSystem::resume_source(const AudioId& id) {
  return with_master_mixer([&](AudioMixer& m) { m.resume(id); });
}

void AudioSystem::dispose() {
  check_disposed();
  {
    log::Span span("AudioSystemの破棄");
    shared_->end_request.set();
    // Wake the thread now rather than at its next buffer event.
    shared_->events->signal(kWakeEvent);
    if (shared_->end_notice.wait_timeout(kEndTimeout)) {
      log::info(kTarget, "WAVAPI レンダリングを終了しました。");
      // Single-device drivers refuse a second open until the thread has closed the first.
      (void)shared_->device_released.wait_timeout(kEndTimeout);
    } else {
      log::error(kTarget, "WASAPI レンダリングの終了完了通知待ちがタイムアウトしました。");
    }
    disposed_.store(true, std::memory_order_release);
    log::info(kTarget, "完了。");
  }
}

}  // namespace vxk::audio
