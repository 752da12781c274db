/*
 * Matches presses to a fixed click grid and reduces their offsets to one latency correction. Each
 * accepted tap fills one slot per tapping click; the outcome is computed afresh from the filled
 * slots, so it can be asked for at any time. The corrected latency is a separate step that takes
 * only the median.
 */
#include "stage05_settings/latency_calibration.hpp"

#include <algorithm>
#include <cmath>

namespace zorvan_stages::stage05_settings {
namespace {

// Needs at least one value: with none, `n / 2 - 1` would wrap around. The by-value copy keeps the
// caller's order.
double median_of(std::vector<double> values) {
  const std::size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

/// The median absolute deviation scaled to match a standard deviation for normally spread taps.
constexpr double kMadToDeviation = 1.4826;

}  // namespace

LatencyCalibration::LatencyCalibration(double first_click, double interval)
    : first_click_(first_click), interval_(interval), offsets_(kTapClicks) {}

double LatencyCalibration::click_time(std::size_t index) const noexcept {
  return first_click_ + static_cast<double>(index) * interval_;
}

bool LatencyCalibration::tap(double time) {
  if (!std::isfinite(time)) return false;
  // Position counts intervals from the first tapping click. With that click at 12.0 s and an
  // interval of 0.5, a press at 12.27 gives 0.54, so it goes to click 1 with offset -0.23: early
  // presses are negative.
  const double position = (time - click_time(kLeadInClicks)) / interval_;
  const double nearest = std::round(position);
  if (nearest < 0.0 || nearest >= static_cast<double>(kTapClicks)) return false;
  const auto index = static_cast<std::size_t>(nearest);
  // Exactly half-way belongs to neither click.
  if (std::abs(position - nearest) >= 0.5) return false;
  // The first press for a click wins.
  if (offsets_[index]) return false;
  offsets_[index] = time - click_time(kLeadInClicks + index);
  return true;
}

bool LatencyCalibration::finished(double now) const noexcept {
  return now >= click_time(click_count() - 1) + interval_ / 2.0;
}

LatencyCalibration::Outcome LatencyCalibration::outcome() const {
  std::vector<double> taken;
  for (const auto& offset : offsets_) {
    if (offset) taken.push_back(*offset);
  }
  Outcome out;
  out.taps = taken.size();
  if (taken.empty()) return out;
  out.median = median_of(taken);
  if (taken.size() >= 2) {
    std::vector<double> deviations;
    for (const double t : taken) deviations.push_back(std::abs(t - out.median));
    out.spread = kMadToDeviation * median_of(std::move(deviations));
  }
  // Order matters: too few taps outranks a changed delay, which outranks a wide spread.
  if (taken.size() < kMinTaps) {
    out.verdict = Verdict::TooFewTaps;
  } else if (delay_changed_) {
    out.verdict = Verdict::DelayChanged;
  } else if (out.spread > kMaxSpread) {
    out.verdict = Verdict::TooWide;
  } else {
    out.verdict = Verdict::Accepted;
  }
  return out;
}

std::uint32_t corrected_latency(std::uint32_t current, double median, std::uint32_t minimum, std::uint32_t maximum) {
  // Seconds become whole milliseconds: 120 with a median of 0.0184 gives 138.
  const double wanted = static_cast<double>(current) + std::round(median * 1000.0);
  // Keeps the clamp's bounds ordered; if `minimum` exceeds `maximum`, the result is `maximum`.
  const double low = static_cast<double>(std::min(minimum, maximum));
  const double clamped =
      std::clamp(std::isfinite(wanted) ? wanted : static_cast<double>(current), low, static_cast<double>(maximum));
  return static_cast<std::uint32_t>(clamped);
}

}  // namespace zorvan_stages::stage05_settings
