// The output's reopening after a loss: the clock runs on and the sounds play on unheard while the render thread
// opens the same kind of output again with waits that grow; the device that takes over leads the clock again
// once its sound has caught up.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "audio/audio_system_shared.hpp"
#include "audio/render_state.hpp"
#include "core/log.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio::render {

namespace {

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

}  // namespace

/// Why the output is no longer there, or nothing when it plays on (render thread, between buffers).
std::optional<Error> output_gone(const Rendering& r, double now) {
  if (r.device.client->is_lost()) return Error(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  if (!r.reopens_from_server) return std::nullopt;
  const ClockLine line = r.published->read();
  if (line.callbacks > 0 && now - line.anchor_time > kServerSilentFor) {
    return Error(audclnt::E_DEVICE_INVALIDATED,
                 fmt::format("サウンドサーバーから {}ms 再生位置が届きません。",
                             static_cast<std::int64_t>((now - line.anchor_time) * 1000.0)));
  }
  return std::nullopt;
}

/// Once the device that took over is heard where the clock that ran on is, its own clock leads again; once it
/// has played, the output is back for the screen.
void settle_take_over(Rendering& r, double now) {
  const ClockLine line = r.published->read();
  // The line the output published before it was lost stays until the new device publishes its own.
  if (r.back_pending && line.callbacks > 0 && line.anchor_time > r.reopened_at) {
    r.back_pending = false;
    r.shared->back_at.store(now, std::memory_order_relaxed);
    r.shared->lost.store(false, std::memory_order_release);
    log::info(kTarget, "音の出力が戻りました。");
  }
  if (std::isinf(r.taking_over_since)) return;
  const double device = r.published->read().position_at(now);
  if (device < r.shared->run_on_at(now) && now - r.taking_over_since < kTakeOverWithin) return;
  r.shared->gone_at.store(std::numeric_limits<double>::infinity(), std::memory_order_release);
  r.taking_over_since = -std::numeric_limits<double>::infinity();
}

namespace {

/// While the output is away, the sounds play on unheard at the clock's pace: they start, end and leave the mixer
/// when they would have been heard (a stage waiting for one to end goes on), and a sound placed meanwhile is
/// placed against where the clock is, not against the mix that stopped with the output.
void play_unheard(Rendering& r) {
  const auto upto = sat_cast<std::uint64_t>(std::floor(r.shared->heard_frames(timer::PerformanceCounter::now())));
  // The mixer works in the device's channels (an output opened again must take them as they are).
  const std::size_t channels = std::max<std::size_t>(1, r.stream.device_format.channels);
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

/// The output is lost: the clock runs on from now, the screen and the log are told.
void note_loss(Rendering& r, const Error& why, bool at_start) {
  const double now = timer::PerformanceCounter::now();
  if (r.back_pending) {
    // The output opened again never played (a stream no sink took, a server that went again at once): the
    // same loss goes on, told once.
    r.shared->run_on_from(now);
    r.taking_over_since = -std::numeric_limits<double>::infinity();
    log::info(kTarget, "開き直した出力は鳴らないまま失われました。({})", why);
    return;
  }
  if (!at_start) take_back_breaks_before_loss(r, now);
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
}

/// Waits `wait` before the next attempt, the sounds playing on unheard meanwhile; woken early only to end.
/// Returns false when asked to end.
bool wait_unheard(Rendering& r, const Starting& starting, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!end_asked(r, starting)) {
    play_unheard(r);
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    static_cast<void>(
        r.shared->events->wait_any(std::min(kUnheardEvery, std::chrono::ceil<std::chrono::milliseconds>(left))));
  }
  return !end_asked(r, starting);
}

/// The output opened again at `attempt`: the device takes over the clock; the screen is told once it plays.
void note_back(Rendering& r, std::uint64_t attempt) {
  r.taking_over_since = timer::PerformanceCounter::now();
  // Back for the screen once it has played (`settle_take_over`).
  r.back_pending = true;
  r.reopened_at = r.taking_over_since;
  log::info(kTarget, "音の出力を開き直しました。({}回目) 遅延: {}ms", attempt,
            static_cast<std::int64_t>(std::lround(r.shared->delay_frames.load() / r.shared->rate * 1000.0)));
}

}  // namespace

/// The output has gone (or, `at_start`, a silent start has none yet): the clock runs on, the player is told, and
/// the device is opened again with waits that grow, until it opens or the thread is asked to end. Returns false
/// when asked to end first.
bool reopen_lost_output(Rendering& r, Starting& starting, const Error& why, bool at_start) {
  note_loss(r, why, at_start);
  release_device(r);
  auto wait = kReopenFirstWait;
  for (std::uint64_t attempt = 1;; ++attempt) {
    if (!wait_unheard(r, starting, wait)) return false;
    auto opened = open_output(r, false, true);
    if (opened) {
      note_back(r, attempt);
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

}  // namespace vxk::audio::render
