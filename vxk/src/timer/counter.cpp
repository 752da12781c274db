/*
 * Steps an integer between two bounds without a thread: the steps due are worked out when someone
 * reads. One-shot and loop readings share the value and the timer, so a due step is consumed by
 * whichever kind reads first.
 */
#include "timer/counter.hpp"

#include <algorithm>
#include <utility>

namespace vxk::timer {

Counter::Counter(std::int32_t begin, std::int32_t end, const Duration& interval, TimeSource source)
    : timer_(std::move(source)) {
  start(begin, end, interval);
}

Counter::Counter(TimeSource source) : timer_(std::move(source)) {}

Counter Counter::new_stopped(TimeSource source) { return Counter(std::move(source)); }

void Counter::start(std::int32_t begin, std::int32_t end, const Duration& interval) {
  interval_ = Duration::from_secs_f64(std::max(interval.as_secs_f64(), 0.001));
  // A fresh timer on the same source drops a pause left by stop() and the processed time; its
  // first tick only sets the starting point.
  timer_ = IntervalTimer(timer_.timer().time_source());
  begin_ = begin;
  end_ = std::max(begin, end);
  value_ = begin;
  running_ = true;
}

void Counter::stop() {
  timer_.timer().pause();
  running_ = false;
}

void Counter::advance_one_shot() {
  // A counter created stopped has no interval and is never advanced.
  if (interval_ == Duration{}) return;
  timer_.tick(interval_, [this] {
    if (running_) value_ = value_ < end_ ? value_ + 1 : end_;
  });
}

void Counter::advance_loop() {
  if (interval_ == Duration{}) return;
  timer_.tick(interval_, [this] {
    // The end value lasts a full interval before the wrap: with bounds 0 and 3 and value 2, three
    // due steps give 3, 0, 1.
    if (running_) value_ = value_ < end_ ? value_ + 1 : begin_;
  });
}

float Counter::ratio() const {
  // Callers rule out equal bounds, which would divide by zero; 64-bit operands keep a span such as
  // -2000000000 to 2000000000 from overflowing.
  return static_cast<float>(static_cast<std::int64_t>(value_) - begin_) /
         static_cast<float>(static_cast<std::int64_t>(end_) - begin_);
}

std::int32_t Counter::value() {
  advance_one_shot();
  return value_;
}

float Counter::progress() {
  if (begin_ == end_) return 1.0f;
  advance_one_shot();
  return ratio();
}

bool Counter::is_running() {
  advance_one_shot();
  // Stays true after the value reaches the end; only stop() clears it.
  return running_;
}

bool Counter::is_stopped() { return !is_running(); }

bool Counter::reached_end() {
  advance_one_shot();
  return value_ >= end_;
}

bool Counter::is_counting() {
  advance_one_shot();
  return value_ < end_;
}

std::int32_t Counter::loop_value() {
  advance_loop();
  return value_;
}

float Counter::loop_progress() {
  if (begin_ == end_) return 1.0f;
  advance_loop();
  return ratio();
}

}  // namespace vxk::timer
