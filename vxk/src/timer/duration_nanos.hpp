#pragma once
// Duration arithmetic of the timers, done in whole nanoseconds.
#include <cstdint>
#include <limits>
#include <source_location>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>

namespace vxk::timer {

/// `d` in nanoseconds. Play times beyond some 580 years would overflow: they stop the program.
inline std::uint64_t nanos_of(const Duration& d, std::source_location loc = std::source_location::current()) {
  constexpr std::uint64_t kMaxSecs = std::numeric_limits<std::uint64_t>::max() / 1'000'000'000 - 1;
  if (d.secs > kMaxSecs) panic("overflow when converting duration to nanoseconds", loc);
  return d.secs * 1'000'000'000 + d.nanos;
}

}  // namespace vxk::timer
