// The audio system's face: its start (the render thread started and waited for, a start that took too long kept
// for the next call), the clock and the counts read without waiting for the audio threads, and the placing of
// sounds on the stream's timeline. The render thread itself: `render_thread.cpp`.
#include "audio/audio_system.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "audio/audio_system_shared.hpp"
#include "audio/render_thread.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {

using render::kTarget;
using render::kWakeEvent;
constexpr Duration kEndTimeout{5, 0};

}  // namespace

// ---- AudioSystem ----

AudioSystem::AudioSystem(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

AudioSystem::~AudioSystem() = default;

namespace {

/// A render thread whose device took longer to open than its creator waited: the next `create` waits for
/// that one instead of opening the device a second time.
struct PendingStart {
  std::shared_ptr<AudioSystem::Shared> shared;
  std::shared_ptr<render::Starting> starting;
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
    start = PendingStart{std::make_shared<Shared>(), std::make_shared<render::Starting>()};
    start->starting->buffer_duration = buffer_duration;
    start->starting->silent = silent;
    auto thread = spawn_thread(
        "wasapi", [shared = start->shared, starting = start->starting] { render::rendering_entry(shared, starting); });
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

void AudioSystem::keep_buffer(bool kept) { shared_->buffer_kept.store(kept, std::memory_order_relaxed); }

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
  breaks.widens = shared_->last_break_widens.load(std::memory_order_relaxed);
  return breaks;
}

AudioSystem::OutputBuffer AudioSystem::output_buffer() const {
  OutputBuffer buffer;
  const double rate = shared_->rate > 0.0 ? shared_->rate : 48000.0;
  buffer.setting = shared_->setting_frames.load(std::memory_order_relaxed) / rate;
  buffer.now = shared_->buffer_frames.load(std::memory_order_relaxed) / rate;
  buffer.widenings = shared_->widenings.load(std::memory_order_relaxed);
  buffer.narrowings = shared_->narrowings.load(std::memory_order_relaxed);
  buffer.changed_at = shared_->buffer_changed_at.load(std::memory_order_relaxed);
  return buffer;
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
  const Shared& s = *shared_;
  std::optional<std::pair<std::uint64_t, bool>> came_late;
  // The delay and the next frame are read under the mixer's lock: the render thread changes the delay there
  // (a widened buffer) before it mixes on with it, and publishes its next frame there too.
  auto placed = with_master_mixer([&](AudioMixer& m) {
    // The frame heard `output_delay` after the due one, on the stream's timeline.
    const double at = std::round(due_frame + s.delay_frames.load(std::memory_order_acquire));
    const std::uint64_t next = s.render_frame.load(std::memory_order_acquire);
    if (late == LateStart::Whole) {
      // A late sound loses nothing of its start: it starts with the next frame the mix takes.
      source->seek(0);
      m.add_at(std::move(source), auto_remove, at > static_cast<double>(next) ? sat_cast<std::uint64_t>(at) : next);
      return;
    }
    std::uint64_t skip = 0;
    std::uint64_t start_frame = next;
    if (at >= static_cast<double>(next)) {
      start_frame = sat_cast<std::uint64_t>(at);
    } else {
      // That frame has been mixed. A little late, the sound is heard whole; later, it comes in where it would be
      // by now, and a sound that has ended by then is not played at all.
      const auto late_by = sat_cast<std::uint64_t>(static_cast<double>(next) - at);
      const auto length = source->frame_count();
      const bool lost = length && late_by >= *length && !source->is_loop();
      if (static_cast<double>(late_by) > AudioMixer::kWholeWhenLateBy * s.rate) {
        skip = late_by;
        came_late.emplace(late_by, lost);
      }
      if (lost) return;
    }
    source->seek(skip);
    m.add_at(std::move(source), auto_remove, start_frame);
  });
  if (came_late) note_late_start(came_late->first, came_late->second);
  return placed;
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
