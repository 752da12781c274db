#include "audio/play_clock.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vxk::audio {

namespace {
/// The share of an error that one callback corrects. Every callback weighs the same, however long the gap
/// after it, so a device that calls early now and then moves the clock by what it says on average.
constexpr double kGain = 1.0 / 16.0;
/// How fast the clock learns that the device runs at another rate than the counter says (sound cards
/// drift; test drivers sleep whole milliseconds): then it keeps up without a standing error.
constexpr double kTrimGain = kGain * kGain / 4.0;
/// An error this many device buffers behind is no jitter (a device that took a burst faster than it plays):
/// the clock moves forward to the estimate at once rather than running fast for seconds.
constexpr double kJumpBuffers = 8.0;
/// The shortest run of a server's sound its rate against the counter is measured over.
constexpr double kBaselineSeconds = 1.0;
/// A server's report this many periods behind the clock says the sound stood still: its reports are stamped
/// with the moment they speak of, so this is no jitter, and the clock stands rather than run ahead of the music.
constexpr double kStandBuffers = 4.0;
}  // namespace

// ---- ClockLine, PublishedClock ----

double ClockLine::position_at(double now) const noexcept {
  if (callbacks == 0) return 0.0;
  const double since = std::max(0.0, now - anchor_time);
  const double bent = std::min(since, slew_for);
  // Below zero the device is still filling up before its first frame is heard.
  return std::clamp(anchor_position + since * speed + bent * slew, 0.0, std::max(taken, 0.0));
}

PublishedClock::PublishedClock() noexcept = default;

void PublishedClock::publish(const ClockLine& line) noexcept {
  const std::uint32_t next = 1 - current_.load(std::memory_order_relaxed);
  Slot& slot = slots_[next];
  const std::uint64_t s = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const std::array<double, kFields> values{line.anchor_time, line.anchor_position, line.speed,
                                           line.slew,        line.slew_for,        static_cast<double>(line.callbacks),
                                           line.taken};
  for (std::size_t i = 0; i < kFields; ++i) slot.fields[i].store(values[i], std::memory_order_relaxed);
  slot.sequence.store(s + 2, std::memory_order_release);
  current_.store(next, std::memory_order_release);
}

ClockLine PublishedClock::read() const noexcept {
  for (;;) {
    const Slot& slot = slots_[current_.load(std::memory_order_acquire)];
    const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
    // Odd: the writer has come round to this slot again since we looked; the other one is complete.
    if (before % 2 != 0) continue;
    std::array<double, kFields> v{};
    for (std::size_t i = 0; i < kFields; ++i) v[i] = slot.fields[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
    return ClockLine{v[0], v[1], v[2], v[3], v[4], static_cast<std::uint64_t>(v[5]), v[6]};
  }
}

// ---- PlayClock ----

PlayClock::PlayClock(std::uint32_t rate, std::uint32_t device_buffer, std::uint32_t hold) noexcept
    : rate_(rate), device_buffer_(device_buffer), hold_(hold) {}

void PlayClock::reset(std::uint64_t first_frame) noexcept {
  taken_ = first_frame;
  callbacks_ = 0;
  reported_ = false;
  jumps_ = 0;
  standing_ = false;
  stood_ = 0.0;
  baseline_at_ = 0.0;
  anchor_time_ = anchor_position_ = trim_ = slew_ = slew_for_ = 0.0;
  floor_ = -std::numeric_limits<double>::infinity();
}

double PlayClock::line_at(double now) const noexcept {
  const double since = std::max(0.0, now - anchor_time_);
  const double bent = std::min(since, slew_for_);
  const double p = anchor_position_ + since * rate_ * (1.0 + trim_) + bent * rate_ * slew_;
  // Nothing is heard that the device has not taken.
  return std::min(p, reach());
}

double PlayClock::reach() const noexcept {
  return reported_ ? std::numeric_limits<double>::infinity() : static_cast<double>(taken_);
}

ClockLine PlayClock::line() const noexcept {
  return ClockLine{anchor_time_, anchor_position_, rate_ * (1.0 + trim_), rate_ * slew_, slew_for_,
                   callbacks_,   reach()};
}

void PlayClock::on_callback(std::uint64_t frames, double now) noexcept {
  if (rate_ <= 0.0) return;
  const double current = std::max(line_at(now), floor_);
  // Where this callback says the device is now: the frames taken before it, less what the device still held
  // when it asked.
  const double target = static_cast<double>(taken_) - hold_;
  taken_ += frames;
  follow(target, now, static_cast<double>(std::max<std::uint64_t>(frames, 1)), current);
}

void PlayClock::on_report(double heard, double now) noexcept {
  if (rate_ <= 0.0) return;
  reported_ = true;
  const double current = std::max(line_at(now), floor_);
  ++callbacks_;
  anchor_time_ = std::max(now, anchor_time_);
  const double last_heard = std::exchange(last_heard_, heard);
  const double last_at = std::exchange(last_report_at_, now);
  if (callbacks_ == 1) {
    anchor_position_ = heard;
    trim_ = slew_ = slew_for_ = 0.0;
    return;
  }
  // A report is stamped with the moment it speaks of: its error is the clock's own, not jitter, and is worked
  // off afresh with each one.
  const double error = heard - current;
  anchor_position_ = current;
  if (error > kJumpBuffers * device_buffer_) {
    // The sound leapt ahead (a sink that started again further on): the clock goes there at once.
    anchor_position_ = heard;
    slew_ = slew_for_ = 0.0;
    ++jumps_;
    standing_ = false;
    baseline_at_ = 0.0;
    return;
  }
  // The sound moved on less than the time did, over reports in a row: it stood still. The clock waits for it
  // (it slows down to a stop if need be, never goes back); such a stand is counted once.
  const double lost = (now - last_at) * rate_ - (heard - last_heard);
  stood_ = lost > device_buffer_ / 8 ? stood_ + lost : 0.0;
  if (stood_ > kStandBuffers * device_buffer_ && !standing_) {
    ++jumps_;
    standing_ = true;
  } else if (stood_ == 0.0 && std::abs(error) < device_buffer_) {
    standing_ = false;
  }
  // The device's rate against the counter, from the sound's run since the last stand or leap: over seconds a
  // report's own unevenness weighs nothing.
  if (standing_ || baseline_at_ <= 0.0) {
    baseline_at_ = now;
    baseline_heard_ = heard;
  } else if (now - baseline_at_ >= kBaselineSeconds) {
    trim_ = std::clamp((heard - baseline_heard_) / ((now - baseline_at_) * rate_) - 1.0, -kMaxSlew, kMaxSlew);
  }
  slew_ = std::clamp(error / device_buffer_, -1.0 - trim_, kMaxSlew - trim_);
  slew_for_ = slew_ == 0.0 ? 0.0 : error / (rate_ * slew_);
}

void PlayClock::follow(double target, double now, double span, double current) noexcept {
  // What the last correction has still to add counts as done: a callback right after another weighs no
  // less than one after a long gap.
  const double since = std::max(0.0, now - anchor_time_);
  const double pending = slew_ * rate_ * std::max(0.0, slew_for_ - since);
  ++callbacks_;
  anchor_time_ = std::max(now, anchor_time_);
  if (callbacks_ == 1) {
    anchor_position_ = target;
    trim_ = slew_ = slew_for_ = 0.0;
    return;
  }
  span = std::max(span, 1.0);
  const double error = target - (current + pending);
  // The first callbacks are averaged as they come: one early or late start does not linger.
  double correction = pending + std::max(kGain, 1.0 / static_cast<double>(callbacks_)) * error;
  if (error > kJumpBuffers * device_buffer_) {
    current = target;
    correction = 0.0;
    ++jumps_;
  } else {
    trim_ = std::clamp(trim_ + kTrimGain * error / span, -kMaxSlew, kMaxSlew);
  }
  if (correction != 0.0 && current + correction <= 0.0) {
    // Nothing is heard yet: the estimate may move at once, nobody sees it.
    current += correction;
    correction = 0.0;
  }
  // Work the correction off over one buffer's time, slower where that would pass the slew limit: a late or
  // early callback bends the line, never breaks it.
  slew_ = std::clamp(correction / span, -kMaxSlew - trim_, kMaxSlew - trim_);
  slew_for_ = slew_ == 0.0 ? 0.0 : correction / (rate_ * slew_);
  anchor_position_ = current;
}

double PlayClock::position(double now) noexcept {
  if (callbacks_ == 0) return 0.0;
  floor_ = std::max(floor_, line_at(now));
  // Below zero the device is still filling up before its first frame is heard.
  return std::max(floor_, 0.0);
}

}  // namespace vxk::audio
