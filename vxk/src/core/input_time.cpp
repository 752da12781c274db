/*
 * Subtracts two millisecond counts modulo 2^32, rejects implausible differences, and moves the
 * result to the middle of the stamp's uncertainty span.
 */
#include "core/input_time.hpp"

#include <ctime>

namespace vxk::core {

std::optional<double> input_age(std::uint32_t server_ms, std::uint64_t now_ns, double clock_lag_ms) {
  constexpr std::uint64_t kNsPerMs = 1'000'000;
  const std::uint64_t now_ms = now_ns / kNsPerMs;
  // Differences of the 32-bit counts stay right across its wrap.
  const auto whole_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(now_ms) - server_ms);
  if (whole_ms < 0 || static_cast<std::uint32_t>(whole_ms) > kMaxInputAgeMs) return std::nullopt;
  const double since_count_ms =
      static_cast<double>(whole_ms) + static_cast<double>(now_ns % kNsPerMs) / static_cast<double>(kNsPerMs);
  // With stamp 1000, now 1005.5 ms and a lag of 1 ms, 5.5 - 1.0 gives 4.5 ms, returned as 0.0045.
  // A very fresh event can come out negative and becomes 0.
  const double age_ms = since_count_ms - (1.0 + clock_lag_ms) / 2.0;
  return age_ms > 0.0 ? age_ms / 1000.0 : 0.0;
}

double server_clock_lag_ms() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0 || resolution.tv_sec != 0 ||
      resolution.tv_nsec > 1'000'000) {
    return 0.0;
  }
  return static_cast<double>(resolution.tv_nsec) / 1e6;
}

}  // namespace vxk::core
