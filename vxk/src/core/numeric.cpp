/*
 * Converts float seconds to whole seconds and nanoseconds, prints floats without exponent, and
 * makes and hashes random 16-byte ids. The throwing-free conversion does the checks, and the
 * stopping one only wraps it. Each id function keeps its own generator per thread, so no lock is
 * needed.
 */
#include "core/numeric.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "core/panic.hpp"

namespace vxk {

bool Duration::try_from_secs_f64(double s, Duration& out) noexcept {
  // Written as a negated comparison so that NaN, which compares false, is refused too.
  if (!(s >= 0.0) || !std::isfinite(s)) return false;
  double whole = std::floor(s);
  // This is 2^64, the first value the cast below could not hold.
  if (whole >= 18446744073709551616.0) return false;
  auto secs = static_cast<std::uint64_t>(whole);
  double frac_ns = std::round((s - whole) * 1e9);
  // Rounding can reach a full second: 1.9999999999 gives whole 1 and 999999999.9 ns, which rounds
  // to 1e9 and becomes 2 s, 0 ns.
  if (frac_ns >= 1e9) {
    if (secs == std::numeric_limits<std::uint64_t>::max()) return false;
    ++secs;
    frac_ns = 0;
  }
  out = Duration{secs, static_cast<std::uint32_t>(frac_ns)};
  return true;
}

Duration Duration::from_secs_f64(double s, std::source_location loc) {
  Duration d;
  if (!try_from_secs_f64(s, d)) {
    panic(
        fmt::format("can not convert float seconds to Duration: value is negative, overflowing or not finite ({})", s),
        loc);
  }
  return d;
}

namespace {
template <class F>
std::string shortest_fixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Even the tiniest doubles, with over 300 zeros after the point, fit here.
  std::array<char, 512> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", v);
  return std::string(buf.data(), end);
}
}  // namespace

std::string f32_text(float v) { return shortest_fixed(v); }
std::string f64_text(double v) { return shortest_fixed(v); }

std::string random_id_text() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 8) {
    auto r = rng();
    for (std::size_t j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  return fmt::format(
      "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", b[0],
      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::array<std::uint8_t, 16> random_id_bytes() {
  thread_local std::mt19937 rng{std::random_device{}()};
  std::array<std::uint8_t, 16> id{};
  for (auto& b : id) b = static_cast<std::uint8_t>(rng() & 0xFFu);
  return id;
}

std::size_t RandomIdHash::operator()(const std::array<std::uint8_t, 16>& id) const noexcept {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, id.data(), 8);
  std::memcpy(&hi, id.data() + 8, 8);
  // Multiplying one half keeps two ids with swapped halves from hashing alike, as a plain XOR
  // would.
  return static_cast<std::size_t>(lo ^ (hi * 0x9E3779B97F4A7C15ull));
}

}  // namespace vxk
