#include "audio/audio_system.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {

constexpr const char* kTarget = "vxk::audio::audio_system";
constexpr std::size_t kBufferEvent = 0;
constexpr std::size_t kRequestEvent = 1;
constexpr Duration kStartTimeout{6, 0};
constexpr Duration kReplyTimeout{0, 200'000'000};
constexpr Duration kEndTimeout{5, 0};
constexpr std::size_t kMixingBufferReserve = 16384;

AudioFormat default_format() { return AudioFormat::ieee_float(2, 44100); }

struct CurrentTimeReply {
  ManualResetEvent done{false};
  RwLockEx<double> time{0.0};
  /// The performance counter (seconds) read with the time.
  RwLockEx<double> counter{0.0};
};

struct PaddingReply {
  ManualResetEvent done{false};
  RwLockEx<std::uint32_t> padding{0u};
};

using AudioRequest = std::variant<std::shared_ptr<CurrentTimeReply>, std::shared_ptr<PaddingReply>>;

struct LastClock {
  double time = 0.0;
  double counter = 0.0;
};

}  // namespace

struct AudioSystem::Shared {
  std::shared_ptr<MasterMixerHolder> master = std::make_shared<MasterMixerHolder>();
  RwLockEx<AudioFormat> mixing_format{default_format()};
  /// Requesters insert at the front, the render thread takes from the back: oldest first.
  RwLockEx<std::deque<AudioRequest>> requests;
  /// The buffer event (0) and the request event (1).
  std::shared_ptr<WaitableEvents> events = std::make_shared<WaitableEvents>(2);
  ManualResetEvent end_request{false};
  ManualResetEvent end_notice{false};
  // Set once the thread has closed the device: a restart may open it again only after that.
  ManualResetEvent device_released{false};

  // What requests fall back on once the render thread has ended (the device went away): the last clock
  // it read, run on by the performance counter, and the last padding.
  std::atomic<bool> running{false};
  RwLockEx<LastClock> last_clock;
  std::atomic<std::uint32_t> last_padding{0};

  // The latest time handed out: a reader never sees the clock go back, whichever way the reading was made
  // (the render thread's answer is carried to the moment of return at the counter's rate, not the clock's).
  std::atomic<double> latest_time{-std::numeric_limits<double>::infinity()};

  double not_before_latest(double t) {
    double seen = latest_time.load(std::memory_order_relaxed);
    while (seen < t && !latest_time.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {
    }
    return std::max(seen, t);
  }

  double extrapolated_time() const {
    const LastClock c = *last_clock.read();
    return c.time + (timer::PerformanceCounter::now() - c.counter);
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

// ---- clock ----

double ClockReader::read(std::uint64_t position, std::uint64_t device_counter, std::uint64_t frequency) noexcept {
  double t = static_cast<double>(position) / static_cast<double>(frequency);
  if (position == last_position_) {
    // The device has not moved on since this position was first seen: add the time that passed since.
    if (device_counter > last_counter_) t += static_cast<double>(device_counter - last_counter_) * 0.0000001;
  } else {
    last_position_ = position;
    last_counter_ = device_counter;
  }
  return t;
}

// ---- the render thread ----

namespace {

struct Rendering {
  explicit Rendering(std::shared_ptr<AudioSystem::Shared> s) : shared(std::move(s)) {
    mixing.reserve(kMixingBufferReserve);
  }

  bool in_apartment = false;
  std::optional<EventHandle> buffer_event;
  std::vector<float> mixing;
  std::optional<AudioClient> client;
  Duration device_period;
  std::shared_ptr<AudioSystem::Shared> shared;
  AudioFormat device_format = default_format();
  std::optional<AudioClock> clock;
  std::optional<AudioRenderClient> render_client;
  ClockReader clock_reader;
  std::uint32_t buffer_size = 0;
  std::uint32_t last_padding = 0;
};

template <class T>
Result<T> with_context(Result<T> r, const char* message) {
  if (!r) return fail(r.error().context(message));
  return r;
}

/// (seconds, performance counter in seconds)
Result<std::pair<double, double>> read_clock(Rendering& r) {
  if (!r.clock) panic("バグ: IAudioClock が None だぞ！");
  auto pos = r.clock->get_position();
  if (!pos) panic(fmt::format("バグ: IAudioClock::GetPosition: {}", pos.error()));
  const double counter = timer::PerformanceCounter::now();
  auto frequency = r.clock->get_frequency();
  if (!frequency) return fail(frequency.error().context("IAduioClock::GetFrequency に失敗しました。"));
  const double t = r.clock_reader.read(pos->position, pos->device_counter, *frequency);
  *r.shared->last_clock.write() = LastClock{t, counter};
  return std::pair{t, counter};
}

Result<void> fill_buffer(Rendering& r) {
  auto padding = with_context(r.client->get_current_padding(), "AudioClient::get_current_padding に失敗しました。");
  if (!padding) return fail(padding.error());
  r.last_padding = *padding;
  r.shared->last_padding.store(*padding);

  const std::uint32_t frames = r.buffer_size - *padding;
  if (frames <= 10) return {};
  const std::size_t channels = r.device_format.channels;
  const std::size_t count = static_cast<std::size_t>(frames) * channels;
  if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);

  float gain = 1.0f;
  float pan = 0.0f;
  {
    auto holder = r.shared->master->write();
    if (*holder) {
      (*holder)->mix(r.mixing, count);
      gain = (*holder)->gain();
      pan = (*holder)->pan();
    } else {
      std::fill(r.mixing.begin(), r.mixing.end(), 0.0f);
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

/// Raises the render thread's priority as far as the system lets this process (there is no scheduler class
/// for audio here); an unprivileged process keeps its priority.
void raise_thread_priority() {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10) != 0) {
    log::debug(kTarget, "setpriority: {}", std::strerror(errno));
  }
}

Result<void> start_up(Rendering& r) {
  log::info(kTarget, "レンダリングスレッドを開始します。");
  raise_thread_priority();
  if (auto com = com_init_mta(); !com) return fail(com.error().context("com_init_mta に失敗しました。"));
  r.in_apartment = true;

  {
    log::Span span("WASAPIの初期化");
    auto client = with_context(AudioClient::create(), "AudioClient::new に失敗しました。");
    if (!client) return fail(client.error());
    r.client.emplace(std::move(*client));
    log::info(kTarget, "DeviceName: {}", r.client->device_name());

    auto mix = with_context(r.client->get_mix_format(), "AudioClient::get_mix_format に失敗しました。");
    if (!mix) return fail(mix.error());
    r.device_format = AudioFormat::from_wave_format_ex(std::as_bytes(std::span(&*mix, 1)));
    log::info(kTarget, "Format: {}", r.device_format);

    {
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
    const auto period_ns = period->default_period.secs * 1'000'000'000ull + period->default_period.nanos;
    if (auto init = r.client->initialize(audclnt::SHAREMODE_SHARED, audclnt::STREAMFLAGS_EVENTCALLBACK,
                                         static_cast<std::int64_t>(period_ns / 100), 0, r.device_format,
                                         std::nullopt);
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

    auto render = with_context(r.client->get_render_client(), "AudioClient::get_render_client に失敗しました。");
    if (!render) return fail(render.error());
    r.render_client.emplace(std::move(*render));

    r.buffer_event = EventHandle{r.shared->events, kBufferEvent};
    if (auto e = r.client->set_event_handle(*r.buffer_event); !e) {
      return fail(e.error().context("AudioClient::set_event_handle に失敗しました。"));
    }

    auto holder = r.shared->master->write();
    holder->emplace(*r.shared->mixing_format.read(), true);
  }

  if (auto s = r.client->start(); !s) return fail(s.error().context("AudioClient::start に失敗しました。"));
  return {};
}

void answer(AudioRequest& request, double time, double counter, std::uint32_t padding) {
  if (auto* t = std::get_if<std::shared_ptr<CurrentTimeReply>>(&request)) {
    *(*t)->time.write() = time;
    *(*t)->counter.write() = counter;
    (*t)->done.set();
  } else {
    auto& p = std::get<std::shared_ptr<PaddingReply>>(request);
    *p->padding.write() = padding;
    p->done.set();
  }
}

Result<void> serve_requests(Rendering& r) {
  for (;;) {
    AudioRequest request;
    {
      auto q = r.shared->requests.write();
      if (q->empty()) return {};
      request = std::move(q->back());
      q->pop_back();
    }
    double time = 0.0;
    double counter = 0.0;
    if (std::holds_alternative<std::shared_ptr<CurrentTimeReply>>(request)) {
      auto clock = read_clock(r);
      if (!clock) return fail(clock.error().context("現在時刻の算出に失敗しました。"));
      std::tie(time, counter) = *clock;
    }
    answer(request, time, counter, r.last_padding);
  }
}

void end_rendering(Rendering& r) {
  log::info(kTarget, "レンダリングスレッドを終了します。");
  r.shared->end_notice.set();
}

Result<void> do_rendering(Rendering& r, const std::shared_ptr<ManualResetEvent>& start_notice) {
  if (auto s = start_up(r); !s) return s;
  r.shared->running.store(true);
  start_notice->set();

  for (;;) {
    if (r.shared->end_request.is_set()) {
      end_rendering(r);
      return {};
    }
    // Bounded, so that an end request is seen even when the device stops calling back.
    const auto which = r.shared->events->wait_any(std::chrono::seconds(1));
    if (!which) continue;
    if (*which == kBufferEvent) {
      if (auto f = fill_buffer(r); !f) {
        log::error(kTarget, "AudioSystem::do_rendering: {}", f.error());
        end_rendering(r);
        return {};
      }
    } else if (auto s = serve_requests(r); !s) {
      return s;
    }
  }
}

/// After the loop, for any reason: requests from now on are answered from the last clock reading and the
/// last padding, so that callers keep a running clock without a device.
void hand_over_clock(Rendering& r) {
  if (r.clock) (void)read_clock(r);
  r.shared->running.store(false);
  const double now_time = r.shared->extrapolated_time();
  const double now_counter = timer::PerformanceCounter::now();
  auto q = r.shared->requests.write();
  for (auto& request : *q) answer(request, now_time, now_counter, r.last_padding);
  q->clear();
}

void drop(Rendering& r) {
  log::Span span("drop処理");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (r.client) {
    (void)r.client->stop();
    (void)r.client->reset();
  }
  r.render_client.reset();
  r.clock.reset();
  r.client.reset();
  r.buffer_event.reset();
  if (r.in_apartment) com_uninit();
  log::info(kTarget, "完了。");
  r.shared->device_released.set();
}

void rendering_entry(std::shared_ptr<AudioSystem::Shared> shared, std::shared_ptr<ManualResetEvent> start_notice) {
  Rendering r(std::move(shared));
  // A failed start-up leaves only its own log lines; the creator gives up after its wait.
  const bool started = static_cast<bool>(do_rendering(r, start_notice)) || r.shared->running.load();
  if (started) hand_over_clock(r);
  drop(r);
}

}  // namespace

// ---- AudioSystem ----

AudioSystem::AudioSystem(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

AudioSystem::~AudioSystem() = default;

Result<std::shared_ptr<AudioSystem>> AudioSystem::create() {
  log::Span span("AudioSystemの生成");
  auto shared = std::make_shared<Shared>();
  auto start_notice = std::make_shared<ManualResetEvent>(false);
  auto thread = spawn_thread("wasapi", [shared, start_notice] { rendering_entry(shared, start_notice); });
  if (!thread) return fail(thread.error().context("thread::spawn に失敗しました。"));
  // Never joined: the thread keeps its own references to what it uses.
  thread->detach();
  if (!start_notice->wait_timeout(kStartTimeout)) panic("レンダリングスレッドの起動に失敗しました。");
  log::info(kTarget, "WASAPIレンダリングスレッドを起動しました。");
  log::info(kTarget, "完了。");
  return std::shared_ptr<AudioSystem>(new AudioSystem(std::move(shared)));
}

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
  if (!shared_->running.load()) return shared_->not_before_latest(shared_->extrapolated_time());
  auto reply = std::make_shared<CurrentTimeReply>();
  shared_->requests.write()->push_front(reply);
  shared_->events->signal(kRequestEvent);
  if (!reply->done.wait_timeout(kReplyTimeout)) {
    // Only a render thread that still runs and does not answer is a broken invariant.
    if (!shared_->running.load()) return shared_->not_before_latest(shared_->extrapolated_time());
    panic("バグ：処理完了通知がタイムアウトしました。");
  }
  const double t = *reply->time.read();
  const double c = *reply->counter.read();
  return shared_->not_before_latest(t + (timer::PerformanceCounter::now() - c));
}

double AudioSystem::output_latency() {
  check_disposed();
  std::uint32_t padding = 0;
  if (!shared_->running.load()) {
    padding = shared_->last_padding.load();
  } else {
    auto reply = std::make_shared<PaddingReply>();
    shared_->requests.write()->push_front(reply);
    shared_->events->signal(kRequestEvent);
    if (reply->done.wait_timeout(kReplyTimeout)) {
      padding = *reply->padding.read();
    } else if (!shared_->running.load()) {
      padding = shared_->last_padding.load();
    } else {
      panic("バグ：処理完了通知がタイムアウトしました。");
    }
  }
  check_disposed();
  const std::uint32_t rate = shared_->mixing_format.read()->samples_per_sec;
  return Duration::from_secs_f64(static_cast<double>(padding) / static_cast<double>(rate)).as_secs_f64();
}

template <class F>
Result<void> AudioSystem::with_master_mixer(F&& f) {
  auto holder = shared_->master->write();
  if (!*holder) return fail("バグ: マスターミキサーが未設定だぞ！");
  f(**holder);
  return {};
}

Result<void> AudioSystem::play_source(std::shared_ptr<AudioSource> source, bool auto_remove,
                                      std::optional<Duration> start) {
  const double rate = source->format().samples_per_sec;
  const double t = start ? start->as_secs_f64() : 0.0;
  source->seek(round_sat<std::uint64_t>(rate * t));
  return with_master_mixer([&](AudioMixer& m) { m.add(std::move(source), auto_remove); });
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
    shared_->events->signal(kRequestEvent);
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
