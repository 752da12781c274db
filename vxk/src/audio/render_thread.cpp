// The render thread's life: it raises its priority, opens the output (or, started silent, waits for one), then
// loops once per period (a buffer event, or an output's report due) until asked to end, opening the
// output again whenever it is lost; at the end it lets the device go.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "audio/audio_system_shared.hpp"
#include "audio/render_state.hpp"
#include "audio/render_thread.hpp"
#include "sync/pi_mutex.hpp"
#include "core/log.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio::render {

namespace {

/// How long a period waits for an output that has no reports of its own to follow (an end request is seen
/// then).
constexpr std::chrono::milliseconds kWaitAtMost{1000};
constexpr std::size_t kMixingBufferReserve = 16384;

}  // namespace

Rendering::Rendering(std::shared_ptr<AudioSystem::Shared> s, Duration buffer)
    : shared(std::move(s)), buffer_duration(buffer) {
  mixing.reserve(kMixingBufferReserve);
  breaks.calm_needed = calm_before_narrowing().as_secs_f64();
}

bool end_asked(const Rendering& r, const Starting& starting) {
  return r.shared->end_request.is_set() || starting.abandoned.load(std::memory_order_acquire);
}

namespace {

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

/// A silent start has no output yet (a desktop whose sound server starts after the game, a device held by
/// another program): the output that appears later is taken, of the kind the first attempt looked for. Returns
/// false when asked to end first.
bool wait_for_first_output(Rendering& r, Starting& starting) {
  r.reopens_from_server = AudioClient::prefers_sound_server();
  return reopen_lost_output(r, starting, Error(hresult::E_FAIL, "起動時に出力を開けませんでした。"), true);
}

/// One period: the wait for the device's buffer event, bounded so that an end request is seen even when the
/// device stops calling back (an output that asks for sound in pieces of its own choosing has its reports of
/// where its sound is followed in between, `AudioClient::report_every`), then the buffer filled. Fails when the output
/// has gone or a device call failed.
Result<void> run_period(Rendering& r) {
  // Whether or not the priority was given, a period keeps the rule of a real-time thread (the lock check).
  const sync::RealTimeScope real_time;
  const std::optional<std::chrono::milliseconds> report_every = r.device.client->report_every();
  const auto timeout = report_every.value_or(kWaitAtMost);
  const double asked = timer::PerformanceCounter::now();
  const auto which = r.shared->events->wait_any(timeout);
  const double woke = timer::PerformanceCounter::now();
  end_period_trace(r);
  r.trace.now.woke = woke;
  if (!which) {
    const double late = woke - asked - std::chrono::duration<double>(timeout).count();
    r.trace.now.late_wake = static_cast<float>(std::max(0.0, late) * 1000.0);
    if (report_every) {
      r.device.clock->follow_device();
      r.trace.now.follow = static_cast<float>((timer::PerformanceCounter::now() - woke) * 1000.0);
    }
  }
  const double now = timer::PerformanceCounter::now();
  settle_take_over(r, now);
  if (auto gone = output_gone(r, now)) return fail(std::move(*gone));
  if (which && *which == kBufferEvent) {
    // Where the output says its next refill is due later (it has just taken its period), the refill waits until
    // it can give all of the next one, so that a press comes into the mix as late as the output allows. A call
    // meanwhile (the output catching up) or an end request ends the wait.
    for (auto due = r.device.client->refill_due(); due;) {
      const double left = *due - timer::PerformanceCounter::now();
      if (left <= 0.0) break;
      const auto woke = r.shared->events->wait_any(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(left)));
      if (!woke) break;
      if (*woke != kBufferEvent) {
        r.shared->events->signal(*woke);
        break;
      }
      due = r.device.client->refill_due();
    }
    return fill_buffer(r);
  }
  return {};
}

Result<void> do_rendering(Rendering& r, Starting& starting) {
  if (auto s = start_up(r, starting.silent); !s) {
    log::error(kTarget, "{}", s.error());
    starting.failed.store(true, std::memory_order_release);
    starting.done.set();
    return s;
  }
  starting.done.set();
  if (starting.silent && !wait_for_first_output(r, starting)) {
    end_rendering(r);
    return {};
  }
  while (!end_asked(r, starting)) {
    auto f = run_period(r);
    if (f) continue;
    log::error(kTarget, "AudioSystem::do_rendering: {}", f.error());
    if (!reopen_lost_output(r, starting, f.error())) break;
  }
  end_rendering(r);
  return {};
}

void drop(Rendering& r) {
  log::Span span("drop処理");
  sleep_for(std::chrono::milliseconds(100));
  release_device(r);
  if (r.in_apartment) com_uninit();
  log::info(kTarget, "完了。");
  r.shared->device_released.set();
}

}  // namespace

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

}  // namespace vxk::audio::render
