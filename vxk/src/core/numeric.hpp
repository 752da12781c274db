#pragma once
// Numeric rules used throughout: saturating float-to-integer casts, rounding, durations, float text.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <source_location>
#include <string>
#include <type_traits>

namespace vxk {

/// Float to integer, truncated toward zero, saturating at the type's bounds; NaN becomes 0.
template <class Int, class Float>
requires std::is_integral_v<Int> && std::is_floating_point_v<Float>
constexpr Int sat_cast(Float v) noexcept {
  if (std::isnan(v)) return 0;
  constexpr auto lo = std::numeric_limits<Int>::min();
  constexpr auto hi = std::numeric_limits<Int>::max();
  if (v <= static_cast<Float>(lo)) return lo;
  // `hi` may round up when converted to Float: compare with >= so that value saturates too.
  if (v >= static_cast<Float>(hi)) return hi;
  return static_cast<Int>(v);
}

/// Rounds halves away from zero, then casts saturating (NaN becomes 0).
template <class Int, class Float>
requires std::is_integral_v<Int> && std::is_floating_point_v<Float>
constexpr Int round_sat(Float v) noexcept { return sat_cast<Int>(std::round(v)); }

/// The larger / smaller of two floats, ignoring a NaN operand.
inline double max_ignoring_nan(double a, double b) noexcept { return std::fmax(a, b); }
inline double min_ignoring_nan(double a, double b) noexcept { return std::fmin(a, b); }

/// A span of time as whole seconds and nanoseconds.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static constexpr Duration from_secs(std::uint64_t s) noexcept { return {s, 0}; }
  static constexpr Duration from_millis(std::uint64_t ms) noexcept {
    return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
  }
  static constexpr Duration from_nanos(std::uint64_t ns) noexcept {
    return {ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
  }
  /// Seconds as a float, rounded to the nearest nanosecond. NaN, negative or too large stops the program.
  static Duration from_secs_f64(double s, std::source_location loc = std::source_location::current());
  /// Like from_secs_f64, but an invalid value is reported instead of stopping.
  static bool try_from_secs_f64(double s, Duration& out) noexcept;

  constexpr double as_secs_f64() const noexcept { return static_cast<double>(secs) + nanos / 1e9; }
  constexpr std::uint64_t as_millis() const noexcept { return secs * 1000 + nanos / 1'000'000; }

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

/// The shortest text that reads back as the same f32, without exponent: 2.5 → "2.5", 3.0 → "3".
std::string f32_text(float v);
/// The same for f64.
std::string f64_text(double v);

/// 16 random bytes as upper-case hex in the 8-4-4-4-12 grouping.
std::string random_id_text();

/// An object's identity of 16 random bytes from the thread's generator (each byte the low 8 bits of one
/// 32-bit output), compared as a whole.
std::array<std::uint8_t, 16> random_id_bytes();
/// Hash of such an identity: its bytes are random already, two words of them spread well enough.
struct RandomIdHash {
  std::size_t operator()(const std::array<std::uint8_t, 16>& id) const noexcept;
};

}  // namespace vxk
