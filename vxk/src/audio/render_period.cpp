// One period of the render thread: what the device has room for is mixed from the master mixer and handed
// over, after catching up with frames the device played without the mix. Holes the player heard (frames of
// sound meant to play that the device played as silence) are counted for the screen; those a longer buffer
// would have prevented widen it once nothing plays, and once the sound has played a while without a hole the
// buffer steps back towards the player's setting, again only while nothing plays.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "audio/audio_system_shared.hpp"
#include "audio/render_state.hpp"
#include "core/log.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio::render {

namespace {

/// A wait for the mixer's lock this long (seconds) is told in the log.
constexpr double kMixerWaitTold = 0.002;
/// Dropouts this soon (seconds) after a widening belong to the same hold-up (a stalled machine makes the server
/// report several in a row): they widen nothing more until the wider buffer has had its chance.
constexpr double kWidenSettle = 2.0;
/// Jumps of the played position (seconds) this close together are one break for the screen.
constexpr double kJumpBreaksApart = 1.0;
/// The longest the sound must play without a hole before a narrowing (seconds): a narrowed buffer that broke
/// again soon doubles the wait, up to this.
constexpr double kLongestCalm = 8 * 60.0;
/// Once a calm stretch has let the buffer step back, the next steps follow this share of that stretch apart
/// (two seconds after a minute) while the calm lasts: a machine that is calm again is back at the setting soon.
constexpr double kStepApartShare = 1.0 / 30.0;
/// Breaks this soon (seconds) before the output turned out to have gone were its going.
constexpr double kLossTakesBack = 2.0;
/// Holes this soon (seconds) after the output came back are its coming back (a server held and let go
/// catches up for a while), told by the screen's "back", not counted as breaks.
constexpr double kBackSettles = 3.0;

double rate_of(const Rendering& r) { return static_cast<double>(r.stream.device_format.samples_per_sec); }

std::uint32_t device_period_frames(const Rendering& r) {
  return std::max<std::uint32_t>(1, round_sat<std::uint32_t>(r.stream.device_period.as_secs_f64() * rate_of(r)));
}

}  // namespace

/// The delay from a due moment to the frame heard then, for a buffer of `delay_buffer` frames: right after a
/// refill the stream is written a whole buffer ahead of what the device holds (for a device that takes whole
/// buffers, the one just taken and the one being heard; for a sound server, its sink's latency), and the
/// output's margin (`AudioClient::delay_margin`).
double delay_frames_for(const Rendering& r) {
  return static_cast<double>(r.stream.delay_buffer) + r.stream.lead_frames + r.stream.delay_margin * r.shared->rate;
}

void publish_delay(Rendering& r) {
  r.shared->delay_frames.store(delay_frames_for(r), std::memory_order_release);
  r.shared->buffer_frames.store(r.stream.delay_buffer, std::memory_order_relaxed);
}

void take_back_breaks_before_loss(Rendering& r, double now) {
  std::uint64_t taken_back = 0;
  double latest_kept = -std::numeric_limits<double>::infinity();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < std::min(r.breaks.told_count, r.breaks.told_at.size()); ++i) {
    if (now - r.breaks.told_at[i] < kLossTakesBack) {
      ++taken_back;
    } else {
      latest_kept = std::max(latest_kept, r.breaks.told_at[i]);
      r.breaks.told_at[kept++] = r.breaks.told_at[i];
    }
  }
  r.breaks.told_count = kept;
  // The wider buffer they would have asked for is not the machine's doing either.
  r.breaks.widen_pending = false;
  r.breaks.short_by = 0;
  if (taken_back == 0) return;
  const std::uint64_t told = r.shared->breaks.load(std::memory_order_relaxed);
  r.shared->breaks.store(told - std::min(told, taken_back), std::memory_order_release);
  r.shared->last_break_at.store(latest_kept, std::memory_order_relaxed);
  r.shared->last_break_widens.store(false, std::memory_order_relaxed);
  log::info(kTarget, "出力が失われる直前の途切れ {}回は、出力が失われたためのものでした。", taken_back);
}

namespace {

/// The periods this long (seconds) before a late render are told with it.
constexpr double kTraceTold = 1.0;

float ms_since(double from) { return static_cast<float>((timer::PerformanceCounter::now() - from) * 1000.0); }

/// The traced period `back` periods before the latest (0: the latest).
const PeriodSteps& traced(const PeriodTrace& t, std::size_t back) {
  return t.ring[(t.next + t.ring.size() - 1 - back) % t.ring.size()];
}

/// What the periods before a late render spent their time on: the longest of them step by step, and what the
/// thread met over all of them (page faults, waits, times put off the processor).
void tell_late_periods(const Rendering& r, double now) {
  const PeriodTrace& t = r.trace;
  const PeriodSteps* longest = nullptr;
  PeriodSteps sum;
  double widest_gap = 0.0;
  double later_woke = now;
  std::size_t periods = 0;
  for (std::size_t i = 0; i < t.filled; ++i) {
    const PeriodSteps& p = traced(t, i);
    if (now - p.woke > kTraceTold) break;
    ++periods;
    widest_gap = std::max(widest_gap, later_woke - p.woke);
    later_woke = p.woke;
    if (!longest || p.total() > longest->total()) longest = &p;
    sum.minor_faults += p.minor_faults;
    sum.major_faults += p.major_faults;
    sum.waits += p.waits;
    sum.preempted += p.preempted;
  }
  if (!longest) return;
  const PeriodSteps& p = *longest;
  log::warn(kTarget,
            "直前 {}周期: 最長 {:.1f}ms (起床の遅れ {:.1f}, 報告 {:.1f}, 追いつき {:.1f}, 残量 {:.1f}, ミキサー待ち "
            "{:.1f}, ミックス {:.1f}, 書き込み {:.1f}; フォールト {}/{}, 待ち {}回, 横取り {}回), 周期の最大間隔 "
            "{:.1f}ms, 全体でフォールト {}/{}, 待ち {}回, 横取り {}回",
            periods, p.total(), p.late_wake, p.follow, p.catch_up, p.padding, p.mixer_wait, p.mix, p.hand,
            p.minor_faults, p.major_faults, p.waits, p.preempted, widest_gap * 1000.0, sum.minor_faults,
            sum.major_faults, sum.waits, sum.preempted);
}

/// Whether the render thread itself came late in the last periods: two of its wakes further apart than the
/// time its buffer covers.
bool render_came_late(const Rendering& r, double now) {
  const PeriodTrace& t = r.trace;
  const double covered = static_cast<double>(r.stream.buffer_size) / rate_of(r);
  double later_woke = now;
  for (std::size_t i = 0; i < t.filled; ++i) {
    const PeriodSteps& p = traced(t, i);
    if (now - p.woke > kTraceTold) break;
    if (later_woke - p.woke > covered) return true;
    later_woke = p.woke;
  }
  return false;
}

}  // namespace

void end_period_trace(Rendering& r) {
  PeriodTrace& t = r.trace;
  rusage u{};
  if (::getrusage(RUSAGE_THREAD, &u) == 0) {
    const auto since = [](std::uint64_t& last, long value) {
      const auto v = static_cast<std::uint64_t>(value);
      const auto d = static_cast<std::uint32_t>(std::min<std::uint64_t>(v - std::min(v, last), UINT32_MAX));
      last = v;
      return d;
    };
    t.now.minor_faults = since(t.minor_faults, u.ru_minflt);
    t.now.major_faults = since(t.major_faults, u.ru_majflt);
    t.now.waits = since(t.waits, u.ru_nvcsw);
    t.now.preempted = since(t.preempted, u.ru_nivcsw);
  }
  if (t.now.woke != 0.0) {
    t.ring[t.next] = t.now;
    t.next = (t.next + 1) % t.ring.size();
    t.filled = std::min(t.filled + 1, t.ring.size());
  }
  t.now = PeriodSteps{};
}

namespace {

/// What made a hole the player heard, for the log.
enum class HoleKind : std::uint8_t {
  /// Our frames came too late (the render thread, or the server's taking them in).
  Late,
  /// The output played a period without asking for ours while our ring held the sound.
  Missed,
  /// A sound server said it ran dry without the frames it lacked: what cannot be told from a hole is one.
  Unmeasured,
  /// The device's position stood or leapt.
  Position,
};

/// A hole the player heard: counted for the screen, logged, and (when a longer buffer would have prevented it,
/// `ours`) the buffer widened once nothing plays.
void tell_hole(Rendering& r, double now, std::uint64_t frames, bool ours, HoleKind kind) {
  r.breaks.hole_at = now;
  const std::uint64_t count = r.shared->breaks.fetch_add(1, std::memory_order_acq_rel) + 1;
  r.shared->last_break_at.store(now, std::memory_order_relaxed);
  r.shared->last_break_widens.store(ours, std::memory_order_relaxed);
  // Kept for taking back, newest last.
  if (r.breaks.told_count == r.breaks.told_at.size()) {
    std::move(r.breaks.told_at.begin() + 1, r.breaks.told_at.end(), r.breaks.told_at.begin());
    --r.breaks.told_count;
  }
  r.breaks.told_at[r.breaks.told_count++] = now;
  if (r.shared->shortfall_warning.allow(now)) {
    switch (kind) {
      case HoleKind::Position:
        log::warn(kTarget, "出力の再生位置が止まるか跳ぶかして、音が途切れました。(累計 {}回)", count);
        break;
      case HoleKind::Unmeasured:
        log::warn(kTarget, "サウンドサーバーが出力の不足を報告しました。音が途切れました。(累計 {}回)", count);
        break;
      case HoleKind::Missed:
        log::warn(kTarget, "サウンドサーバーが出力を待たずに無音を再生しました。(累計 {}回)", count);
        break;
      case HoleKind::Late:
        if (render_came_late(r, now)) {
          log::warn(kTarget, "レンダリングが間に合わず、{}frames を無音で再生しました。(累計 {}回)", frames, count);
          tell_late_periods(r, now);
        } else {
          // The render thread kept its periods: the server took our frames in too late (its main thread, which
          // hands them to its sink, is not real-time).
          log::warn(kTarget, "サウンドサーバーが間に合わず、{}frames を無音で再生しました。(累計 {}回)", frames, count);
        }
        break;
    }
  }
  if (ours && now - r.breaks.widened_at >= kWidenSettle) r.breaks.widen_pending = true;
}

/// Whether the frames [`from`, `from + frames`) held sound meant to play (the mixer had sources for them, or has
/// one that plays or was to start within them): only a hole there is heard. The stream's own start, and silence
/// between sounds, break nothing.
bool in_sound(const Rendering& r, std::uint64_t from, std::uint64_t frames) {
  const std::uint64_t to = from + std::max<std::uint64_t>(frames, 1);
  if (r.breaks.sound_from != UINT64_MAX && from <= r.breaks.sound_until && to > r.breaks.sound_from) return true;
  auto holder = r.shared->master->write();
  return *holder && (*holder)->plays_before(to);
}

/// How long after the last frame of sound a stand or leap of the position still lies in it (its report comes
/// late, and it tells no frames).
constexpr double kHoleReportedWithin = 0.2;

/// Whether what is heard at `now` lies in sound meant to play (something plays, or played just before): for a
/// stand or leap of the device's position, which tells no frames.
bool in_sound_now(const Rendering& r, double now) {
  {
    auto holder = r.shared->master->write();
    if (*holder && (*holder)->source_count() != 0) return true;
  }
  if (r.breaks.sound_from == UINT64_MAX) return false;
  const double heard = r.shared->heard_frames(now);
  return heard + r.stream.lead_frames >= static_cast<double>(r.breaks.sound_from) &&
         heard <= static_cast<double>(r.breaks.sound_until) + kHoleReportedWithin * r.shared->rate;
}

/// The device played frames without the mix (the render thread came too late, or the server did not take them
/// in time, or the output played a period without asking for them): the mix skips them too, so that every sound stays
/// where the clock puts it. Each report is sorted out: a hole in sound the player heard is told, one a longer buffer
/// would have prevented (our frames came too late) widens it; a report with nothing missing, a hole in silence and the
/// stream's own start are only logged.
void catch_up(Rendering& r) {
  // The counts first: a shortfall is published after the position it leaves, so the catch-up sees its frames.
  const std::uint64_t shortfalls = r.device.render_client->shortfalls();
  const std::uint64_t missed_calls = r.device.render_client->missed_calls();
  const double began = timer::PerformanceCounter::now();
  const AudioRenderClient::Hole hole = r.device.render_client->catch_up();
  r.trace.now.catch_up = ms_since(began);
  if (hole.frames != 0) {
    auto holder = r.shared->master->write();
    if (*holder) (*holder)->skip(hole.frames);
  }
  const double now = timer::PerformanceCounter::now();
  // What a hole in silence lacked (the stream's own start) says nothing of what the sound needs.
  const std::uint32_t lacked = r.device.render_client->take_shortfall();
  const std::uint64_t reports = shortfalls - r.breaks.shortfalls_seen;
  const std::uint64_t misses = missed_calls - r.breaks.missed_calls_seen;
  r.breaks.shortfalls_seen = shortfalls;
  r.breaks.missed_calls_seen = missed_calls;
  bool told = false;
  if (reports != 0) {
    // Holes the output left while the ring held the sound are heard, but widen nothing: only a longer wait for
    // every hit would come of it. The rest were ours: our frames came too late.
    const bool ours = reports > misses;
    std::uint64_t from = hole.from;
    std::uint64_t frames = hole.frames;
    if (frames == 0 && misses != 0) {
      const AudioRenderClient::Hole missed = r.device.render_client->missed_call_hole();
      from = missed.from;
      frames = missed.frames;
    }
    // A sound server that says it ran dry but whose position shows no frame missing: measured against
    // recordings, a third of such reports were a hole all the same, and nothing tells those apart. They count as
    // a break of unknown length where the server ran dry (one for the reports one catch-up finds).
    const bool unmeasured = frames == 0;
    if (!std::isinf(r.taking_over_since) || now - r.shared->back_at.load(std::memory_order_relaxed) < kBackSettles) {
      // A device taking over a lost one starts where the clock that ran on says: its first frames are the
      // output's coming back, which the screen tells as such.
      log::info(kTarget, "出力を開き直した直後に {}frames が無音で再生されました。", frames);
    } else if (!in_sound(r, from, frames)) {
      log::debug(kTarget, "鳴らす音のないところで {}frames が無音で再生されました。", frames);
    } else {
      // A widening answers holes that were measured: in whole sessions against the sink's recording, the
      // reports without frames missing that came in a song were no hole there (and widening for them took the
      // press to its sound from 11 to 21 ms).
      const bool widens = ours && !unmeasured;
      if (widens) r.breaks.short_by = std::max(r.breaks.short_by, lacked);
      const HoleKind kind = unmeasured ? HoleKind::Unmeasured : ours ? HoleKind::Late : HoleKind::Missed;
      tell_hole(r, now, frames, widens, kind);
      told = true;
    }
  }
  // The device's position jumped (or stood): the clock followed it, which the log tells once a second. Where
  // the output says the player heard a hole or a skip of it (`AudioClient::position_jump`), it is a break too,
  // for the screen and, where a longer buffer would have closed it, the buffer. One hold-up makes the clock
  // stand and leap several times: they count as one break a second at most, and none where the output
  // reported the same hold-up.
  const std::uint64_t jumps = r.device.clock->jumps();
  if (jumps != r.breaks.jumps_seen) {
    if (r.shared->jump_warning.allow(now)) {
      log::warn(kTarget, "出力の再生位置が跳んだため、時計を合わせました。(累計 {}回)", jumps);
    }
    const PositionJump jump = r.device.client->position_jump();
    if (jump != PositionJump::Unheard && !told && std::isinf(r.taking_over_since) &&
        now - r.shared->back_at.load(std::memory_order_relaxed) >= kBackSettles &&
        now - r.shared->last_break_at.load(std::memory_order_relaxed) >= kJumpBreaksApart && in_sound_now(r, now)) {
      tell_hole(r, now, 0, jump == PositionJump::Short, HoleKind::Position);
    }
  }
  r.breaks.jumps_seen = jumps;
}

void note_buffer_change(Rendering& r, double now, bool wider) {
  (wider ? r.shared->widenings : r.shared->narrowings).fetch_add(1, std::memory_order_relaxed);
  r.shared->buffer_changed_at.store(now, std::memory_order_relaxed);
  r.breaks.widened_secs = static_cast<double>(r.stream.buffer_size) / rate_of(r);
}

/// The buffer as an output that gives its size answers now (a wider or narrower one asked for, or a sink that
/// another program made faster or slower): taken up while nothing plays. A longer delay holds at once; a
/// shorter one once what was written for the longer has drained (`settle_delay`).
void take_answered_buffer(Rendering& r) {
  const auto size = r.device.client->get_buffer_size();
  const std::uint32_t lead = r.device.clock->lead_frames();
  if (!size || (*size == r.stream.buffer_size && lead == r.stream.lead_frames)) return;
  r.stream.buffer_size = *size;
  r.device.client->use_buffer_size(*size);
  r.stream.lead_frames = lead;
  r.stream.hold_frames = r.device.clock->hold_frames();
  r.stream.delay_buffer = std::max(r.stream.delay_buffer, *size);
  publish_delay(r);
  r.breaks.widened_secs = static_cast<double>(*size) / rate_of(r);
  log::info(kTarget, "サウンドサーバーのバッファ: {}frames, シンクの遅延: {}frames", r.stream.buffer_size,
            r.stream.lead_frames);
}

/// A buffer that has played a calm stretch at its size without a hole has held: a narrowing may come back to it.
void note_held(Rendering& r, double now) {
  if (now - std::max(r.breaks.hole_at, r.breaks.sized_at) < r.breaks.calm_needed) return;
  r.breaks.held_size = std::min(r.breaks.held_size, r.stream.buffer_size);
}

/// The buffer widened by what the machine showed it lacked. Returns whether the fill changed now.
bool widen(Rendering& r, double now) {
  r.breaks.widen_pending = false;
  if (r.stream.buffer_size >= r.stream.max_buffer_size) return false;
  // By what the machine showed it lacked, in whole device periods (at least one: a break the server did not
  // measure, a position that stood or leapt, tells no amount).
  const std::uint32_t period = device_period_frames(r);
  const std::uint32_t lacked = std::exchange(r.breaks.short_by, 0);
  const std::uint32_t step = std::max<std::uint32_t>(1, (lacked + period - 1) / period) * period;
  const std::uint32_t wider = std::min(r.stream.buffer_size + step, r.stream.max_buffer_size);
  log::info(kTarget, "出力が {}frames 足りなかったため、バッファを {}frames から {}frames に広げます。", lacked,
            r.stream.buffer_size, wider);
  if (now - r.breaks.narrowed_at < r.breaks.calm_needed) {
    // A narrowed buffer did not hold on this machine: it is not come back to (the wider one holds once it has
    // played a calm stretch), and the next narrowing waits longer.
    r.breaks.held_size = UINT32_MAX;
    r.breaks.calm_needed = std::min(r.breaks.calm_needed * 2.0, kLongestCalm);
    log::info(kTarget, "戻したバッファがまた途切れたため、次に戻すのは {}秒途切れなかったときにします。",
              std::lround(r.breaks.calm_needed));
  }
  r.breaks.widened_at = now;
  r.breaks.sized_at = now;
  if (r.device.client->answers_buffer_size()) {
    if (auto asked = r.device.client->resize_buffer(wider); !asked) log::warn(kTarget, "{}", asked.error());
    r.shared->widenings.fetch_add(1, std::memory_order_relaxed);
    r.shared->buffer_changed_at.store(now, std::memory_order_relaxed);
    r.breaks.widened_secs = static_cast<double>(wider) / rate_of(r);
    log::warn(kTarget, "出力が途切れたため、サウンドサーバーにバッファを広げるよう求めました。");
    return false;
  }
  r.stream.buffer_size = wider;
  r.stream.delay_buffer = wider;
  publish_delay(r);
  note_buffer_change(r, now, true);
  const double ms = static_cast<double>(wider) / rate_of(r) * 1000.0;
  log::warn(kTarget, "出力が途切れたため、バッファを {}frames ({}ms) に広げました。", wider,
            f32_text(static_cast<float>(ms)));
  return true;
}

/// Once the sound has played long enough without a hole, a widened buffer steps back to the narrowest size
/// that held (the setting, until a step back to it broke again soon; then the size that played a calm stretch
/// since), and not while a song loads or plays. Returns whether the fill changed now.
bool narrow_if_calm(Rendering& r, double now) {
  note_held(r, now);
  if (r.stream.buffer_size <= r.stream.setting_size) return false;
  if (r.shared->buffer_kept.load(std::memory_order_relaxed)) return false;
  if (now - std::max(r.breaks.hole_at, r.breaks.widened_at) < r.breaks.calm_needed) return false;
  if (now - r.breaks.narrowed_at < r.breaks.calm_needed * kStepApartShare) return false;
  if (r.breaks.held_size >= r.stream.buffer_size) return false;
  const std::uint32_t period = device_period_frames(r);
  // Within a period of the setting, the setting itself (a server rounds what it is asked for its own way: asked
  // for the stream as it opened, it gives that back).
  std::uint32_t narrower = std::max(r.breaks.held_size, r.stream.setting_size);
  if (narrower < r.stream.setting_size + period) narrower = r.stream.setting_size;
  log::info(kTarget, "出力が {}秒途切れなかったため、バッファを {}frames から {}frames に戻します。",
            std::lround(now - std::max(r.breaks.hole_at, r.breaks.started_at)), r.stream.buffer_size, narrower);
  r.breaks.narrowed_at = now;
  r.breaks.sized_at = now;
  if (r.device.client->answers_buffer_size()) {
    if (auto asked = r.device.client->resize_buffer(narrower); !asked) log::warn(kTarget, "{}", asked.error());
    r.shared->narrowings.fetch_add(1, std::memory_order_relaxed);
    r.shared->buffer_changed_at.store(now, std::memory_order_relaxed);
    r.breaks.widened_secs = static_cast<double>(narrower) / rate_of(r);
    return false;
  }
  r.stream.buffer_size = narrower;
  note_buffer_change(r, now, false);
  return true;
}

/// While nothing plays (a sound placed with the longer delay beside one placed with the shorter would be heard
/// apart, a chip against its music), the buffer follows what the breaks asked for: widened after a hole a longer
/// buffer prevents, narrowed a step after a calm while. Returns whether the fill changed now.
bool resize_buffer_if_idle(Rendering& r, const AudioMixer& mixer) {
  // A size holds while sounds play too.
  note_held(r, timer::PerformanceCounter::now());
  if (mixer.source_count() != 0) return false;
  if (r.device.client->answers_buffer_size()) take_answered_buffer(r);
  const double now = timer::PerformanceCounter::now();
  if (r.breaks.widen_pending) return widen(r, now);
  return narrow_if_calm(r, now);
}

/// A narrowed fill whose longer one has drained (`padding` frames are queued): the delay follows it down.
void settle_delay(Rendering& r, std::uint32_t padding) {
  if (r.stream.delay_buffer <= r.stream.buffer_size || padding > r.stream.buffer_size) return;
  r.stream.delay_buffer = r.stream.buffer_size;
  publish_delay(r);
  log::info(
      kTarget, "バッファを {}frames に戻しました。遅延: {}ms", r.stream.buffer_size,
      f32_text(static_cast<float>(r.shared->delay_frames.load(std::memory_order_relaxed) / r.shared->rate * 1000.0)));
}

/// What one period's mix gave: the frames mixed, the master's gain and pan to apply to them, and how long the
/// mix waited for the mixer's lock.
struct PeriodMix {
  std::uint32_t frames = 0;
  float gain = 1.0f;
  float pan = 0.0f;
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
/// mixer's lock; the buffer is resized there first when that is due and nothing plays.
PeriodMix mix_period(Rendering& r, std::uint32_t padding) {
  PeriodMix m;
  const std::size_t channels = r.stream.device_format.channels;
  const std::uint64_t first = r.device.render_client->next_frame();
  m.asked_at = timer::PerformanceCounter::now();
  auto holder = r.shared->master->write();
  m.mixer_wait = timer::PerformanceCounter::now() - m.asked_at;
  // Filled to a wider buffer at once: sounds placed from now on are placed with its delay. A narrower one may
  // leave nothing to fill until what was written for the longer has drained.
  if (*holder) static_cast<void>(resize_buffer_if_idle(r, **holder));
  if (padding >= r.stream.buffer_size) return m;
  m.frames = r.stream.buffer_size - padding;
  const std::size_t count = static_cast<std::size_t>(m.frames) * channels;
  if (r.mixing.size() != count) r.mixing.assign(count, 0.0f);
  if (*holder) {
    if ((*holder)->source_count() != 0) {
      r.breaks.sound_from = std::min(r.breaks.sound_from, first);
      r.breaks.sound_until = first + m.frames;
    }
    const double began = timer::PerformanceCounter::now();
    (*holder)->mix_at(r.mixing, count, first);
    r.trace.now.mix = ms_since(began);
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
  const double asked = timer::PerformanceCounter::now();
  auto padding =
      with_context(r.device.client->get_current_padding(), "AudioClient::get_current_padding に失敗しました。");
  r.trace.now.padding = ms_since(asked);
  if (!padding) return fail(padding.error());
  publish_queued(r, *padding);
  settle_delay(r, *padding);
  // (A padding may count the period the output's sink plays; a refill woken late may have filled past it.)
  if (*padding + 10 >= r.stream.buffer_size) return {};

  const PeriodMix m = mix_period(r, *padding);
  r.trace.now.mixer_wait = static_cast<float>(m.mixer_wait * 1000.0);
  tell_mixer_wait(r, m);
  if (m.frames == 0) return {};
  apply_gain_pan(r.mixing, r.stream.device_format.channels, m.gain, m.pan);
  const double handing = timer::PerformanceCounter::now();
  auto handed = hand_to_device(r, m.frames);
  r.trace.now.hand = ms_since(handing);
  return handed;
}

}  // namespace vxk::audio::render
