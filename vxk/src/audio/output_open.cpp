// The output's opening: the client chosen and opened, its format taken, the stream initialised with the
// player's buffer, the stream put on the clock's timeline (a first output publishes the clock, one opened again
// after a loss takes over where the clock has run on to) and the master mixer put in, then started.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>

#include <fmt/format.h>

#include "audio/audio_system_shared.hpp"
#include "audio/render_state.hpp"
#include "core/log.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio::render {

namespace {

/// Frames per second the device buffer's size is reckoned at before the device is open.
constexpr double kNominalRate = 48000.0;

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

/// The output chosen and opened: no device for a silent start, the same kind of output as the lost one when
/// opened again, else the desktop's sound server or SDL's device (`AudioClient::create` chooses).
Result<AudioClient> open_client(const Rendering& r, bool silent, bool again, std::uint32_t device_frames) {
  if (silent) return AudioClient::create_silent(device_frames);
  audio_stall_point(AudioThreadPoint::Open);
  if (again) {
    // Copied out: the open waits for the server.
    const AudioFormat mixing = *r.shared->mixing_format.read();
    return with_context(AudioClient::reopen(r.reopens_from_server, mixing, device_frames),
                        "AudioClient::new に失敗しました。");
  }
  return with_context(AudioClient::create(device_frames), "AudioClient::new に失敗しました。");
}

/// The device's own format; the first time it also fixes the mixing format, which an output opened again must
/// take as it is.
Result<void> take_device_format(Rendering& r, bool again) {
  auto mix = with_context(r.device.client->get_mix_format(), "AudioClient::get_mix_format に失敗しました。");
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
  r.stream.device_format = device_format;
  r.reopens_from_server = r.device.client->reopens_from_server();
  r.stream.delay_margin = r.device.client->delay_margin();

  if (!again) {
    // The mixer, every clip and every source work in 32-bit float at the device's channels, rate and
    // speaker mask; only the device sees its own format.
    AudioFormat f = AudioFormat::ieee_float(r.stream.device_format.channels, r.stream.device_format.samples_per_sec);
    f.channel_mask = r.stream.device_format.channel_mask;
    *r.shared->mixing_format.write() = f;
  }
  return {};
}

/// The stream initialised with the buffer the player chose (on an output opened again, the wider one dropouts
/// led to), or the device's period where that is shorter.
Result<void> initialize_stream(Rendering& r, double buffer_secs, bool again) {
  if (auto p = r.device.client->set_client_properties(AudioClientProperties{}); !p) {
    return fail(p.error().context("AudioClient::set_client_properties に失敗しました。"));
  }
  auto period = with_context(r.device.client->get_device_period(), "AudioClient::get_device_period に失敗しました。");
  if (!period) return fail(period.error());
  const auto period_ns = period->default_period.secs * 1'000'000'000ull + period->default_period.nanos;
  const double asked_secs = again ? std::max(buffer_secs, r.breaks.widened_secs) : buffer_secs;
  const auto buffer_hns =
      std::max(round_sat<std::int64_t>(asked_secs * 1e7), static_cast<std::int64_t>(period_ns / 100));
  auto init = r.device.client->initialize(audclnt::SHAREMODE_SHARED, audclnt::STREAMFLAGS_EVENTCALLBACK, buffer_hns, 0,
                                          r.stream.device_format, std::nullopt);
  if (init) return {};
  if (const char* name = initialize_error_name(init.error().code())) {
    log::error(kTarget, "AudioClient::initialize: {}", name);
  } else {
    log::error(kTarget, "AudioClient::initialize: {}", init.error());
  }
  return fail(Error(init.error().code(), fmt::format("AudioClient::initialize に失敗しました。{}", init.error())));
}

/// The initialised stream's clock, buffer sizes and period.
Result<void> read_stream_shape(Rendering& r) {
  auto clock = with_context(r.device.client->get_audio_clock2(), "AudioClient::get_audio_clock2 に失敗しました。");
  if (!clock) return fail(clock.error());
  r.device.clock.emplace(std::move(*clock));

  auto size = with_context(r.device.client->get_buffer_size(), "AudioClient::get_buffer_size に失敗しました。");
  if (!size) return fail(size.error());
  r.stream.buffer_size = *size;
  const float ms = static_cast<float>(*size) / static_cast<float>(r.stream.device_format.samples_per_sec) * 1000.0f;
  log::info(kTarget, "BufferSize: {}frames ({}ms)", *size, f32_text(ms));

  auto period = with_context(r.device.client->get_device_period(), "AudioClient::get_device_period に失敗しました。");
  if (!period) return fail(period.error());
  r.stream.device_period = period->default_period;
  log::info(kTarget, "DevicePeriod: {}ms", r.stream.device_period.as_millis());
  auto max_size = with_context(r.device.client->get_max_buffer_size(), "AudioClient::get_buffer_size に失敗しました。");
  if (!max_size) return fail(max_size.error());
  r.stream.max_buffer_size = *max_size;
  r.stream.hold_frames = r.device.clock->hold_frames();
  r.stream.lead_frames = r.device.clock->lead_frames();
  return {};
}

/// Puts the stream on the clock's timeline and returns the stream's first frame: a first output publishes the
/// clock from frame 0; one opened again takes over at the frame the running clock reaches when it is heard.
std::uint64_t join_timeline(Rendering& r, bool again) {
  std::uint64_t first_frame = 0;
  if (again) {
    // Heard once the buffer and what the device holds beyond it have played: the clock, running on, is there
    // by then. Never before a frame mixed already.
    first_frame = std::max(r.shared->render_frame.load(std::memory_order_acquire),
                           sat_cast<std::uint64_t>(std::ceil(r.shared->heard_frames(timer::PerformanceCounter::now()) +
                                                             r.stream.buffer_size + r.stream.lead_frames)));
    r.device.client->take_over(first_frame, r.published);
  } else {
    r.published = r.device.client->published_clock();
    r.shared->clock = r.published;
  }
  r.shared->rate = r.stream.device_format.samples_per_sec;
  r.stream.delay_buffer = r.stream.buffer_size;
  if (!again) {
    // The player's setting as this output gave it: a narrowing after dropouts comes back to it.
    r.stream.setting_size = r.stream.buffer_size;
    r.shared->setting_frames.store(r.stream.buffer_size, std::memory_order_relaxed);
    // The player's setting holds until a step back to it breaks again.
    r.breaks.held_size = r.stream.buffer_size;
  }
  publish_delay(r);
  r.shared->stall_after = std::max(kStallAtLeast, kStallPeriods * r.stream.device_period.as_secs_f64());
  return first_frame;
}

/// The render client and the buffer event; the new stream's breaks are counted from nothing.
Result<void> attach_render_client(Rendering& r) {
  auto render = with_context(r.device.client->get_render_client(), "AudioClient::get_render_client に失敗しました。");
  if (!render) return fail(render.error());
  r.device.render_client.emplace(std::move(*render));
  r.breaks.shortfalls_seen = 0;
  r.breaks.missed_calls_seen = 0;
  r.breaks.jumps_seen = 0;
  r.breaks.widen_pending = false;
  r.breaks.short_by = 0;
  r.breaks.started_at = timer::PerformanceCounter::now();
  r.breaks.sized_at = r.breaks.started_at;

  r.device.buffer_event = EventHandle{r.shared->events, kBufferEvent};
  if (auto e = r.device.client->set_event_handle(*r.device.buffer_event); !e) {
    return fail(e.error().context("AudioClient::set_event_handle に失敗しました。"));
  }
  return {};
}

/// The first time the master mixer is put in; an output opened again moves the playing sources on past what
/// played unheard while the output was away.
void place_master_mixer(Rendering& r, bool again, std::uint64_t first_frame) {
  auto holder = r.shared->master->write();
  if (!again) {
    holder->emplace(*r.shared->mixing_format.read(), true);
  } else if (*holder) {
    const std::uint64_t mixed = r.shared->render_frame.load(std::memory_order_acquire);
    if (first_frame > mixed) (*holder)->skip(first_frame - mixed);
    r.shared->render_frame.store(first_frame, std::memory_order_release);
  }
}

}  // namespace

/// Opens the output and starts it. The first time (`again` false) it also fixes the mixing format and puts the
/// master mixer in; a device opened again after the last was lost takes over its timeline instead: its first
/// frame is the one the clock, running on meanwhile, reaches when that frame is heard, and the mixer's playing
/// sources skip what played unheard, so that the music comes back where it would be by then.
Result<void> open_output(Rendering& r, bool silent, bool again) {
  // Attempts to open a lost output again are not spanned: a server that stays away would fill the log.
  std::optional<log::Span> span;
  if (!again) span.emplace("WASAPIの初期化", log::Level::info, "zorvan", std::source_location::current());
  const double buffer_secs = r.buffer_duration.as_secs_f64();
  auto client = open_client(r, silent, again, round_sat<std::uint32_t>(buffer_secs * kNominalRate));
  if (!client) return fail(client.error());
  r.device.client.emplace(std::move(*client));
  log::info(kTarget, "DeviceName: {}", r.device.client->device_name());

  if (auto f = take_device_format(r, again); !f) return f;
  if (auto i = initialize_stream(r, buffer_secs, again); !i) return i;
  if (auto s = read_stream_shape(r); !s) return s;
  const std::uint64_t first_frame = join_timeline(r, again);
  if (auto a = attach_render_client(r); !a) return a;
  place_master_mixer(r, again, first_frame);

  // Filled before the device starts: its first buffer finds the mix there, not a shortfall.
  if (auto f = fill_buffer(r); !f) return fail(f.error());
  if (auto s = r.device.client->start(); !s) return fail(s.error().context("AudioClient::start に失敗しました。"));
  return {};
}

/// Lets the device go (render thread): after the loop, and when the output was lost.
void release_device(Rendering& r) {
  if (r.device.client) {
    (void)r.device.client->stop();
    (void)r.device.client->reset();
  }
  r.device.render_client.reset();
  r.device.clock.reset();
  r.device.client.reset();
  r.device.buffer_event.reset();
}

}  // namespace vxk::audio::render
