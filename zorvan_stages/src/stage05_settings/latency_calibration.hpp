#pragma once
// One latency calibration run: the game plays a click every `interval` seconds, a few to count in and then
// `kTapClicks` for the player to tap along on any pad or key. Each press is matched to the nearest tapping
// click within half an interval; its offset (press − click, on the play clock) is how far behind the click
// the player heard and answered it. The median of the offsets is the correction to store; the spread (a
// robust standard deviation, so that one stray tap does not spoil a run) says whether the taps agree enough
// to trust it. A run whose clicks were heard with two different delays (the game changed its sound buffer
// between them) gives no result either: its taps mix the two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvan_stages::stage05_settings {

class LatencyCalibration {
 public:
  /// Clicks to count in before the taps are taken.
  static constexpr std::size_t kLeadInClicks = 4;
  /// Clicks to tap along with.
  static constexpr std::size_t kTapClicks = 16;
  /// Fewer matched taps than this give no result.
  static constexpr std::size_t kMinTaps = 8;
  /// A wider spread (seconds) gives no result: the taps were not answering the clicks.
  static constexpr double kMaxSpread = 0.025;

  enum class Verdict : std::uint8_t { Accepted, TooFewTaps, TooWide, DelayChanged };
  struct Outcome {
    Verdict verdict = Verdict::TooFewTaps;
    std::size_t taps = 0;
    /// Seconds; 0 without taps.
    double median = 0.0;
    /// Seconds; 0 with fewer than two taps.
    double spread = 0.0;
  };

  /// The first click at `first_click` (seconds on the play clock), one every `interval` (> 0) seconds.
  LatencyCalibration(double first_click, double interval);

  std::size_t click_count() const noexcept { return kLeadInClicks + kTapClicks; }
  /// When click `index` is due on the play clock.
  double click_time(std::size_t index) const noexcept;
  double interval() const noexcept { return interval_; }
  /// Takes a press stamped `time`; a press far from every tapping click, or a second one for the same click,
  /// is left out. Returns whether it was taken.
  bool tap(double time);
  /// Per tapping click, the offset of its press (seconds), or none.
  const std::vector<std::optional<double>>& offsets() const noexcept { return offsets_; }
  /// Whether no further press can be matched at play-clock time `now`.
  bool finished(double now) const noexcept;
  /// The clicks were not all heard with the same delay.
  void mark_delay_changed() noexcept { delay_changed_ = true; }
  bool delay_changed() const noexcept { return delay_changed_; }
  Outcome outcome() const;

 private:
  double first_click_;
  double interval_;
  std::vector<std::optional<double>> offsets_;
  bool delay_changed_ = false;
};

/// The new total output latency (whole milliseconds, within [`minimum`, `maximum`]) once `median` seconds are
/// added to `current`.
std::uint32_t corrected_latency(std::uint32_t current, double median, std::uint32_t minimum, std::uint32_t maximum);

}  // namespace zorvan_stages::stage05_settings
