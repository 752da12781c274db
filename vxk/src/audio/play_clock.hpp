#pragma once
// The output device's play position, worked out from its callbacks: frames the device has played, not frames
// handed to it. Each callback takes a buffer while the previous one (and whatever the sound server holds) is
// still waiting to be heard, so the position at a callback lies `hold` frames behind the frames taken before
// it. Callbacks come early and late; the position follows them by slewing its rate, never by stepping (only a
// device that takes frames far faster than it could play them makes it jump ahead), and it never goes back.
// Nothing is heard that the device has not taken: when callbacks stop coming (a stalled device, or a
// callback thread the system does not run), the position runs on until the frames taken are played out
// and then holds there, as the sound does. The time is passed in by the caller, so a test can drive it with
// any callback pattern.
//
// The callback thread publishes the clock's current line in a `PublishedClock`, from which any thread reads
// the position without waiting for the callback thread, however long that one is held up.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace vxk::audio {

/// The clock's line between two callbacks: the position (frames) as a function of the performance counter.
struct ClockLine {
  /// Counter time (seconds) of the last callback, where the line starts.
  double anchor_time = 0.0;
  /// Frames heard at `anchor_time` (negative while the first frames are still on their way).
  double anchor_position = 0.0;
  /// Frames per second on the counter, the device's rate against the counter's included.
  double speed = 0.0;
  /// Extra frames per second (negative: fewer) during the first `slew_for` seconds: the correction of the last
  /// callback's error being worked off.
  double slew = 0.0;
  double slew_for = 0.0;
  /// Callbacks so far; 0: the device has not started taking frames, and the position is 0.
  std::uint64_t callbacks = 0;
  /// Frames the device has taken: the line holds there.
  double taken = 0.0;

  /// Frames heard at counter time `now` by this line, not below 0 nor beyond the frames taken.
  double position_at(double now) const noexcept;
};

/// One writer publishes lines (the device callback), any number of readers take the latest without a lock:
/// two slots, the writer fills the one readers are not pointed at and then turns them to it, so a writer that
/// is stopped half-way through never holds a reader up.
class PublishedClock {
 public:
  PublishedClock() noexcept;
  /// Writers must not publish concurrently with each other.
  void publish(const ClockLine& line) noexcept;
  ClockLine read() const noexcept;

 private:
  static constexpr std::size_t kFields = 7;
  struct Slot {
    /// Odd while the slot is being written.
    std::atomic<std::uint64_t> sequence{0};
    std::array<std::atomic<double>, kFields> fields{};
  };
  std::array<Slot, 2> slots_;
  std::atomic<std::uint32_t> current_{0};
};

class PlayClock {
 public:
  /// `rate`: frames per second. `device_buffer`: frames per callback that the device asked for. `hold`: frames
  /// still ahead of the one being heard when the device asks for more: its own buffer, plus the server's
  /// latency where that is known.
  PlayClock(std::uint32_t rate, std::uint32_t device_buffer, std::uint32_t hold) noexcept;

  /// The device took `frames` frames at `now` (seconds on the performance counter).
  void on_callback(std::uint64_t frames, double now) noexcept;

  /// The device itself said where its sound is: `heard` frames at `now` (a sound server's timing report). The
  /// clock bends toward it as toward a callback's estimate. Such a clock runs on past the frames written: a
  /// server that found nothing to play played silence in their place, and the timeline goes on. A report far
  /// behind the clock (the sound stood still) stands the clock until the sound has caught up.
  void on_report(double heard, double now) noexcept;

  /// Reports this many device buffers or more away from the clock moved it at once (or stood it): a jump of the
  /// device's position rather than jitter.
  std::uint64_t jumps() const noexcept { return jumps_; }

  /// Frames played by `now`: never less than an earlier answer of this object, never more than the frames
  /// taken.
  double position(double now) noexcept;

  /// The current line, for readers on other threads.
  ClockLine line() const noexcept;

  /// Frames the device has taken.
  std::uint64_t taken() const noexcept { return taken_; }

  /// Back to nothing played, nothing taken; the device's frames are counted from `first_frame` on (a device
  /// that takes over another's timeline).
  void reset(std::uint64_t first_frame = 0) noexcept;

  /// Largest rate change, as a fraction of the nominal rate, that the clock uses to catch up.
  static constexpr double kMaxSlew = 0.1;

 private:
  /// The position on the current line at `now`, before the floor of earlier answers.
  double line_at(double now) const noexcept;
  /// Moves the line toward `target` (frames heard at `now` by a callback's estimate), `span` frames of sound being
  /// what the correction is worked off over.
  void follow(double target, double now, double span, double current) noexcept;
  /// How far the line may reach: the frames taken, or without end for a clock the device reports on.
  double reach() const noexcept;

  double rate_;
  double device_buffer_;
  double hold_;

  std::uint64_t taken_ = 0;
  std::uint64_t callbacks_ = 0;
  // The current line: position `anchor_position_` at `anchor_time_`, then the nominal rate corrected by
  // `trim_` (the device's rate against the counter's), `slew_` faster or slower for the first `slew_for_`
  // seconds. Rates are fractions of the nominal rate.
  double anchor_time_ = 0.0;
  double anchor_position_ = 0.0;
  double trim_ = 0.0;
  double slew_ = 0.0;
  double slew_for_ = 0.0;
  /// The largest position answered so far (negative while nothing is heard yet).
  double floor_ = -std::numeric_limits<double>::infinity();
  /// Fed by reports rather than callbacks.
  bool reported_ = false;
  /// The last reports found the sound standing still behind the clock.
  bool standing_ = false;
  /// The last report: frames heard, and when.
  double last_heard_ = 0.0;
  double last_report_at_ = 0.0;
  /// Frames the sound has fallen behind the time over the last reports in a row.
  double stood_ = 0.0;
  /// Where the sound's steady run began (counter time, frames): its rate is measured from there.
  double baseline_at_ = 0.0;
  double baseline_heard_ = 0.0;
  std::uint64_t jumps_ = 0;
};

}  // namespace vxk::audio
