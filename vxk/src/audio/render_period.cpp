// One period of the render thread: what the device has room for is mixed from the master mixer and handed
// over, after catching up with frames the device played without the mix; breaks in the output (shortfalls,
// stands and leaps of its position) are counted for the screen and widen the buffer once nothing plays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/audio_system_shared.hpp"
#include "audio/render_state.hpp"
#include "core/log.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio::render {

namespace {

/// Added to the output delay for what a due sound may lose between its due moment and its mix: the caller's
/// own lateness, the clock's smoothing, a buffer mixed while the start was placed.
constexpr double kDelayMargin = 0.010;
/// The same for a sound server's stream, which the render thread fills in pieces of a millisecond or two as the
/// server asks (a start placed while one is mixed misses that piece at most) and whose clock follows the
/// server's own reports: a press is heard this soon after the buffer.
constexpr double kServerDelayMargin = 0.001;
/// The same for a stream of PipeWire's own library: the render thread refills it the moment the graph has taken
/// a period, so a start is placed at most the mix of one refill (well under a millisecond) before its frame.
constexpr double kGraphDelayMargin = 0.0005;
/// A wait for the mixer's lock this long (seconds) is told in the log.
constexpr double kMixerWaitTold = 0.002;
/// Dropouts this soon (seconds) after a widening belong to the same hold-up (a stalled machine makes the server
/// report several in a row): they widen nothing more until the wider buffer has had its chance.
constexpr double kWidenSettle = 2.0;
/// Jumps of the played position (seconds) this close together are one break for the screen.
constexpr double kJumpBreaksApart = 1.0;

}  // namespace

/// The delay from a due moment to the frame heard then, for a buffer of `buffer_size` frames: right after a
/// refill the stream is written a whole buffer ahead of what the device holds (for a device that takes whole
/// buffers, the one just taken and the one being heard; for a sound server, its sink's latency).
double delay_frames_for(const Rendering& r) {
  const double margin = r.graph_stream ? kGraphDelayMargin : r.sound_server ? kServerDelayMargin : kDelayMargin;
  return static_cast<double>(r.stream.buffer_size) + r.stream.lead_frames + margin * r.shared->rate;
}

namespace {

/// The device played silence for want of the mix: a larger buffer gives the render thread more time. It is
/// doubled, up to the room the client keeps, only while nothing plays: a sound placed with the longer delay
/// beside one placed with the shorter would be heard apart (a chip against its music), so during a song the
/// stream catches up as it does and the buffer waits for the song's end. Returns whether it was widened.
bool widen_buffer_if_idle(Rendering& r, const AudioMixer& mixer) {
  if (mixer.source_count() != 0) return false;
  if (r.device.client->is_sound_server()) {
    // The server answers a wider buffer (or a sink that another program made faster) in its own time: the
    // delay follows what it has now, while nothing plays.
    const auto size = r.device.client->get_buffer_size();
    const std::uint32_t lead = r.device.clock->lead_frames();
    if (size && (*size != r.stream.buffer_size || lead != r.stream.lead_frames)) {
      r.stream.buffer_size = *size;
      r.device.client->use_buffer_size(*size);
      r.stream.lead_frames = lead;
      r.stream.hold_frames = r.device.clock->hold_frames();
      r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
      log::info(kTarget, "サウンドサーバーのバッファ: {}frames, シンクの遅延: {}frames", r.stream.buffer_size,
                r.stream.lead_frames);
    }
  }
  if (!r.breaks.widen_pending) return false;
  r.breaks.widen_pending = false;
  if (r.stream.buffer_size >= r.stream.max_buffer_size) return false;
  // By what the machine showed it lacked, in whole device periods (at least one: a break the server did not
  // measure, a position that stood or leapt, tells no amount).
  const auto period = std::max<std::uint32_t>(
      1, round_sat<std::uint32_t>(r.stream.device_period.as_secs_f64() * r.stream.device_format.samples_per_sec));
  const std::uint32_t lacked = std::exchange(r.breaks.short_by, 0);
  const std::uint32_t step = std::max<std::uint32_t>(1, (lacked + period - 1) / period) * period;
  const std::uint32_t wider = std::min(r.stream.buffer_size + step, r.stream.max_buffer_size);
  log::info(kTarget, "出力が {}frames 足りなかったため、バッファを {}frames から {}frames に広げます。", lacked,
            r.stream.buffer_size, wider);
  r.breaks.widened_at = timer::PerformanceCounter::now();
  r.breaks.widened_secs = static_cast<double>(wider) / r.stream.device_format.samples_per_sec;
  if (r.device.client->is_sound_server()) {
    if (auto asked = r.device.client->widen_buffer(wider); !asked) log::warn(kTarget, "{}", asked.error());
    return true;
  }
  r.stream.buffer_size = wider;
  r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
  return true;
}

void log_widened(const Rendering& r) {
  if (r.device.client->is_sound_server()) {
    log::warn(kTarget, "出力が途切れたため、サウンドサーバーにバッファを広げるよう求めました。");
    return;
  }
  const float ms =
      static_cast<float>(r.stream.buffer_size) / static_cast<float>(r.stream.device_format.samples_per_sec) * 1000.0f;
  log::warn(kTarget, "出力が途切れたため、バッファを {}frames ({}ms) に広げました。", r.stream.buffer_size,
            f32_text(ms));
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
  if (r.breaks.sound_from == UINT64_MAX) return false;
  const double heard = r.shared->heard_frames(now);
  return heard + r.stream.lead_frames >= static_cast<double>(r.breaks.sound_from) &&
         heard <= static_cast<double>(r.breaks.sound_until) + kHoleReportedWithin * r.shared->rate;
}

/// The device played frames without the mix (the render thread came too late): the mix skips them too, so
/// that every sound stays where the clock puts it.
void catch_up(Rendering& r) {
  const std::uint64_t lost = r.device.render_client->catch_up();
  if (lost != 0) {
    auto holder = r.shared->master->write();
    if (*holder) (*holder)->skip(lost);
  }
  // A sound server says itself when it found nothing to play, also where we cannot see the frames it lost.
  const std::uint64_t shortfalls = r.device.render_client->shortfalls();
  const std::uint64_t graph_misses = r.device.render_client->graph_misses();
  const double now = timer::PerformanceCounter::now();
  const bool short_now = shortfalls != r.breaks.shortfalls_seen && in_sound(r, now);
  // What a hole in silence lacked (the stream's own start) says nothing of what the sound needs.
  const std::uint32_t lacked = r.device.render_client->take_shortfall();
  if (short_now) {
    r.breaks.short_by = std::max(r.breaks.short_by, lacked);
    r.shared->last_break_at.store(now, std::memory_order_relaxed);
    r.shared->breaks.fetch_add(shortfalls - r.breaks.shortfalls_seen, std::memory_order_release);
    // Holes the graph left while the ring held the sound are told, but widen nothing: only a longer wait
    // for every hit would come of it.
    const bool ring_short = shortfalls - r.breaks.shortfalls_seen > graph_misses - r.breaks.graph_misses_seen;
    r.shared->last_break_widens.store(ring_short, std::memory_order_relaxed);
    if (r.shared->shortfall_warning.allow(now)) {
      if (ring_short) {
        log::warn(kTarget, "レンダリングが間に合わず、{}frames を無音で再生しました。(累計 {}回)", lost, shortfalls);
      } else {
        log::warn(kTarget, "サウンドサーバーが出力を待たずに無音を再生しました。(累計 {}回)", graph_misses);
      }
    }
    if (ring_short && now - r.breaks.widened_at >= kWidenSettle) r.breaks.widen_pending = true;
  }
  r.breaks.shortfalls_seen = shortfalls;
  r.breaks.graph_misses_seen = graph_misses;
  // The device's position jumped (or stood): the clock followed it, which the log tells once a second. Where
  // a sound server's own report of its position did so, the player heard a hole or a skip, which the server
  // need not report (PipeWire's layer gives a stream it did not run in time silence without a word): it is a
  // break too, for the screen and the buffer. One hold-up makes the clock stand and leap several times: they
  // count as one break a second at most, and none where the server reported the same hold-up. (An SDL
  // device's callbacks come in bursts; its own shortfalls are counted above.)
  const std::uint64_t jumps = r.device.clock->jumps();
  if (jumps != r.breaks.jumps_seen) {
    if (r.shared->jump_warning.allow(now)) {
      log::warn(kTarget, "出力の再生位置が跳んだため、時計を合わせました。(累計 {}回)", jumps);
    }
    if (r.device.client->is_sound_server() && !short_now && in_sound(r, now) &&
        now - r.shared->last_break_at.load(std::memory_order_relaxed) >= kJumpBreaksApart) {
      // PipeWire's graph standing or leaping is the server's own hold-up, which our ring rode out.
      const bool ours = !r.graph_stream;
      r.shared->last_break_at.store(now, std::memory_order_relaxed);
      r.shared->last_break_widens.store(ours, std::memory_order_relaxed);
      r.shared->breaks.fetch_add(1, std::memory_order_release);
      if (ours && now - r.breaks.widened_at >= kWidenSettle) r.breaks.widen_pending = true;
    }
  }
  r.breaks.jumps_seen = jumps;
}

/// What one period's mix gave: the frames mixed, the master's gain and pan to apply to them, and how long the
/// mix waited for the mixer's lock.
struct PeriodMix {
  std::uint32_t frames = 0;
  float gain = 1.0f;
  float pan = 0.0f;
  bool widened = false;
  /// Counter time (seconds) the mixer's lock was asked for, and the wait for it.
  double asked_at = 0.0;
  double mixer_wait = 0.0;
};

/// What is queued for the device, for `AudioSystem::output_latency`: a sound server's own figure where it gives
/// one (frames written ahead of the one heard), else our buffer's padding and the device's own buffer.
void publish_queued(Rendering& r, std::uint32_t padding) {
  const std::optional<double> reported = r.device.clock->reported_lead();
  r.shared->queued_frames.store(reported ? round_sat<std::uint32_t>(*reported) : padding + r.stream.hold_frames,
                                std::memory_order_relaxed);
}

/// Mixes the room the device has (`padding` frames of the buffer are still queued) into `r.mixing`, under the
/// mixer's lock; the buffer is widened there first when it is due and nothing plays.
PeriodMix mix_period(Rendering& r, std::uint32_t padding) {
  PeriodMix m;
  const std::size_t channels = r.stream.device_format.channels;
  std::size_t count = static_cast<std::size_t>(r.stream.buffer_size - padding) * channels;
  if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);

  const std::uint64_t first = r.device.render_client->next_frame();
  m.frames = r.stream.buffer_size - padding;
  m.asked_at = timer::PerformanceCounter::now();
  auto holder = r.shared->master->write();
  m.mixer_wait = timer::PerformanceCounter::now() - m.asked_at;
  if (*holder && widen_buffer_if_idle(r, **holder)) {
    // Filled to the wider buffer at once: sounds placed from now on are placed with its delay.
    m.widened = true;
    m.frames = r.stream.buffer_size - padding;
    count = static_cast<std::size_t>(m.frames) * channels;
    if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);
  }
  if (*holder) {
    if ((*holder)->source_count() != 0) {
      r.breaks.sound_from = std::min(r.breaks.sound_from, first);
      r.breaks.sound_until = first + m.frames;
    }
    (*holder)->mix_at(r.mixing, count, first);
    m.gain = (*holder)->gain();
    m.pan = (*holder)->pan();
  } else {
    std::fill(r.mixing.begin(), r.mixing.end(), 0.0f);
  }
  // Published inside the lock: a start placed after this reads a frame that no mix has passed.
  r.shared->render_frame.store(first + m.frames, std::memory_order_release);
  return m;
}

/// A thread that holds the mixer and is kept from running keeps the mix waiting too: told, to tell it apart
/// from a render thread that came late by itself.
void tell_mixer_wait(Rendering& r, const PeriodMix& m) {
  if (m.mixer_wait <= kMixerWaitTold) return;
  ++r.breaks.mixer_waits;
  if (r.shared->mixer_wait_warning.allow(m.asked_at)) {
    log::warn(kTarget, "ミキサーのロックを {:.1f}ms 待ちました。(累計 {}回)", m.mixer_wait * 1000.0,
              r.breaks.mixer_waits);
  }
}

/// The mixed frames written into the device's buffer in its format (silence where it has no conversion).
Result<void> hand_to_device(Rendering& r, std::uint32_t frames) {
  auto buffer =
      with_context(r.device.render_client->get_buffer(frames), "IAudioRenderClient::GetBuffer に失敗しました。");
  if (!buffer) return fail(buffer.error());
  const bool written = write_device_samples(r.stream.device_format, r.mixing, *buffer);
  const std::uint32_t flags = written ? 0 : audclnt::BUFFERFLAGS_SILENT;
  return with_context(r.device.render_client->release_buffer(frames, flags),
                      "IAudiorenderClient::ReleaseBuffer に失敗しました。");
}

}  // namespace

Result<void> fill_buffer(Rendering& r) {
  audio_stall_point(AudioThreadPoint::Render);
  catch_up(r);
  auto padding =
      with_context(r.device.client->get_current_padding(), "AudioClient::get_current_padding に失敗しました。");
  if (!padding) return fail(padding.error());
  publish_queued(r, *padding);
  // (A graph's padding counts the period its sink plays; a refill woken late may have filled past it.)
  if (*padding + 10 >= r.stream.buffer_size) return {};

  const PeriodMix m = mix_period(r, *padding);
  if (m.widened) log_widened(r);
  tell_mixer_wait(r, m);
  apply_gain_pan(r.mixing, r.stream.device_format.channels, m.gain, m.pan);
  return hand_to_device(r, m.frames);
}

}  // namespace vxk::audio::render
