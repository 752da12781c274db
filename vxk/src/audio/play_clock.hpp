#pragma once
// The output device's play position, worked out from its callbacks: frames the device has played, not frames
// handed to it. Each callback takes a buffer while the previous one (and whatever the sound server holds) is
// still waiting to be heard, so the position at a callback lies `hold` frames behind the frames taken before
// it. Callbacks come early and late; the position follows them by slewing its rate, never by stepping (only a
// device that takes frames far faster than it could play them makes it jump ahead), and it never goes back.
// The time is passed in by the caller, so a test can drive it with any callback pattern.
#include <cstdint>
#include <limits>

namespace vxk::audio {

class PlayClock {
 public:
  /// `rate`: frames per second. `device_buffer`: frames per callback that the device asked for. `hold`: frames
  /// still ahead of the one being heard when the device asks for more: its own buffer, plus the server's
  /// latency where that is known.
  PlayClock(std::uint32_t rate, std::uint32_t device_buffer, std::uint32_t hold) noexcept;

  /// The device took `frames` frames at `now` (seconds on the performance counter).
  void on_callback(std::uint64_t frames, double now) noexcept;

  /// Frames played by `now`: never less than an earlier answer, never more than the frames taken.
  double position(double now) noexcept;

  /// Frames the device has taken.
  std::uint64_t taken() const noexcept { return taken_; }

  /// Back to nothing played, nothing taken.
  void reset() noexcept;

  /// Largest rate change, as a fraction of the nominal rate, that the clock uses to catch up.
  static constexpr double kMaxSlew = 0.1;

 private:
  /// The position on the current line at `now`, before the floor of earlier answers.
  double line_at(double now) const noexcept;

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
};

}  // namespace vxk::audio
