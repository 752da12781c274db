#pragma once
// What the audio system and its "wasapi" render thread share: the record both read and write without waiting
// for each other (`AudioSystem::Shared`: the published clock, the delay, the counts the screen tells), and how
// the thread's start went (`render::Starting`). Private to the audio system's files.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/play_clock.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::audio {

namespace render {

/// The audio system's log target, also of its render thread.
inline constexpr const char* kTarget = "vxk::audio::audio_system";
/// The render thread's events: the device's buffer event, and a wake for an end request.
inline constexpr std::size_t kBufferEvent = 0;
inline constexpr std::size_t kWakeEvent = 1;
/// A device that has not reported for this many periods (and at least `kStallAtLeast`) has stalled.
inline constexpr double kStallPeriods = 4.0;
inline constexpr double kStallAtLeast = 0.04;
/// Shortest gap between two warnings of the same kind.
inline constexpr double kWarningGap = 1.0;

/// The mixing format before a device has given its own.
inline AudioFormat default_format() { return AudioFormat::ieee_float(2, 44100); }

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

}  // namespace render

struct AudioSystem::Shared {
  std::shared_ptr<MasterMixerHolder> master = std::make_shared<MasterMixerHolder>();
  RwLockEx<AudioFormat> mixing_format{render::default_format()};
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
  double stall_after = render::kStallAtLeast;

  /// The first stream frame not mixed yet, published by the render thread after each buffer.
  std::atomic<std::uint64_t> render_frame{0};
  /// What was queued for the device at the last buffer event, in frames.
  std::atomic<std::uint32_t> queued_frames{0};

  // The latest time handed out: a reader never sees the clock go back, whichever line it read.
  std::atomic<double> latest_time{-std::numeric_limits<double>::infinity()};
  render::Throttle stall_warning;
  render::Throttle shortfall_warning;
  render::Throttle jump_warning;
  render::Throttle mixer_wait_warning;
  /// Times the output played silence for want of the mix, and the counter time (seconds) of the latest: what
  /// the screen tells the player.
  std::atomic<std::uint64_t> breaks{0};
  std::atomic<double> last_break_at{-std::numeric_limits<double>::infinity()};
  std::atomic<bool> last_break_widens{true};
  /// The buffer (frames) the first output opened with and the one the delay is reckoned for now; the times the
  /// render thread widened and narrowed it, and the counter time (seconds) it last did.
  std::atomic<std::uint32_t> setting_frames{0};
  std::atomic<std::uint32_t> buffer_frames{0};
  std::atomic<std::uint64_t> widenings{0};
  std::atomic<std::uint64_t> narrowings{0};
  std::atomic<double> buffer_changed_at{-std::numeric_limits<double>::infinity()};
  /// A song is loading or playing: no narrowing now (`AudioSystem::keep_buffer`).
  std::atomic<bool> buffer_kept{false};
  /// Sounds placed after their frame was mixed (the caller came late) that came in cut, those that ended before
  /// they could be heard, and the latest one's lateness in frames.
  std::atomic<std::uint64_t> late_starts{0};
  std::atomic<std::uint64_t> late_lost{0};
  std::atomic<std::uint64_t> last_late_frames{0};
  render::Throttle late_warning;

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
        log::warn(render::kTarget, "サウンドサーバーの再生位置が {}ms 届いていません。時計はそのまま進めます。",
                  static_cast<std::int64_t>((now - line.anchor_time) * 1000.0));
      } else {
        log::warn(render::kTarget,
                  "オーディオデバイスから {}ms 応答がありません。再生位置は再生済みのところで待ちます。",
                  static_cast<std::int64_t>((now - line.anchor_time) * 1000.0));
      }
    }
    return not_before_latest(frames / rate) * rate;
  }
};

}  // namespace vxk::audio
